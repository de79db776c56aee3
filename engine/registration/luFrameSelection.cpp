/*
 * Decides which frames of a run stay out of the stack because of their measured quality.
 * lu_rank_frames measures the files in list order, the first on the calling thread and the rest
 * through a lookahead, and hands the results to rank(), which marks the best share in m_kept.
 * reason() then judges one frame at a time from the FWHM limit and those marks. When
 * needs_ranking() is true, rank() has to run first, because an index without a mark counts as left
 * out.
 */
#include "registration/luFrameSelection.h"

#include "lucore/luProcessCallback.h"
#include "model/luLookahead.h"
#include "registration/luFrameWork.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

/// v with two decimals in the C locale's form.
std::string two_decimals(double v) {
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 2);
    return std::string(text, r.ptr);
}

std::string percent(double v) {
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr) + " %";
}

} // namespace

luFrameSelection::luFrameSelection(const luStackMethodOptions& options)
    : m_keep_best(options.keep_best), m_max_fwhm(options.max_fwhm) {}

void luFrameSelection::rank(const std::vector<luFrameQuality>& quality,
                            const std::vector<bool>& readable) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < quality.size(); ++i)
        if (i < readable.size() && readable[i])
            order.push_back(i);
    // The sort is stable, so of two frames with equal FWHM the one earlier in the list ranks
    // higher and the choice is the same on every run.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const luFrameQuality &qa = quality[a], &qb = quality[b];
        if (qa.has_shape() != qb.has_shape())
            return qa.has_shape();
        return qa.fwhm < qb.fwhm;
    });
    // Ten readable frames at 25 percent give 2.5 and so 3 kept. The small subtraction stops a
    // product that rounding left a hair above 7 from becoming 8.
    const double wanted = std::ceil(double(order.size()) * m_keep_best / 100.0 - 1e-9);
    // With no readable frame both bounds are 1, which keeps the clamp valid; the loop below then
    // stops at the empty order.
    const std::size_t keep = std::clamp<std::size_t>(std::size_t(std::max(wanted, 1.0)), 1,
                                                     std::max<std::size_t>(order.size(), 1));
    m_kept.assign(quality.size(), false);
    for (std::size_t i = 0; i < keep && i < order.size(); ++i)
        m_kept[order[i]] = true;
}

std::string luFrameSelection::reason(std::size_t index, const luFrameQuality& q) const {
    // The limit is tested before the rank, so a frame that fails both is reported with the limit's
    // reason.
    if (m_max_fwhm > 0.0 && !q.has_shape())
        return "no star could be measured";
    if (m_max_fwhm > 0.0 && q.fwhm > m_max_fwhm)
        return "FWHM above " + two_decimals(m_max_fwhm);
    if (needs_ranking() && (index >= m_kept.size() || !m_kept[index]))
        return "not among the best " + percent(m_keep_best);
    return {};
}

namespace {

/// Bytes of frames measured at once while ranking.
constexpr std::size_t ranking_budget = std::size_t(160) << 20;

} // namespace

bool lu_rank_frames(const std::list<std::string>& files, bool resample, luProcessCallback* callback,
                    luFrameSelection& selection) {
    std::vector<luFrameQuality> quality;
    std::vector<bool> readable;
    // Both vectors grow together, one entry per file even if it could not be opened, so a position
    // in them is the position in the list.
    auto take = [&](const luFrameMeasure& m) {
        quality.push_back(m.quality);
        readable.push_back(m.opened);
        if (callback)
            callback->step();
        return !(callback && callback->cancelled());
    };
    if (files.empty())
        return true;
    // The first frame tells how large the others are likely to be.
    const luFrameMeasure first = lu_measure_frame(files.front(), resample);
    if (!take(first))
        return false;
    auto work = [resample](const std::string& path) { return lu_measure_frame(path, resample); };
    luLookahead<luFrameMeasure, std::list<std::string>::const_iterator, decltype(work)> frames(
        std::next(files.begin()), files.end(), lu_items_ahead(first.bytes, ranking_budget), work);
    for (std::size_t i = 1; i < files.size(); ++i)
        if (!take(frames.next()))
            return false;
    selection.rank(quality, readable);
    return true;
}
