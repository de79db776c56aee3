#include "lucore/luImageMatcher.h"
#include "lucore/luSaveCheck.h"
#include "lucore/luStackMethod.h"
#include "registration/luAlignLog.h"
#include "registration/luFrameWork.h"
#include "registration/luPhaseAlign.h"
#include "registration/luRejectionStack.h"

#include <memory>

namespace {

/// The log's Delta of a frame the correlation could not place.
constexpr double not_placed = -1.0;

} // namespace

bool luImageMatcher::stack_by_method(const std::string& stacked, aligned_list& aligned) {
    const luStackMethodOptions& method = lu_stack_method_options();
    if (method.method == luStackMethod::sum)
        return stack_files(stacked, aligned);
    return lu_rejection_stack(stacked, aligned, m_options, method, m_callback, m_aligned_written);
}

bool luImageMatcher::align_stack_planetary(const std::string& stacked,
                                           const std::list<std::string>& files,
                                           result_list& results) {
    results.clear();
    if (files.empty())
        return false;
    const MatcherOptions options = m_options;
    const bool resample = options.resample();
    luAlignLog log;
    if (options.logfile() && log.open(stacked + ".txt"))
        log.header(stacked, int(files.size()), resample);
    std::unique_ptr<luPhaseAlign> phase;
    {
        const luLoadedFrame reference = lu_load_frame(files.front(), resample);
        if (!reference.file)
            return false;
        phase = std::make_unique<luPhaseAlign>(reference.mono, reference.width, reference.height);
    }
    results.emplace_back(files.front(), true);
    log.reference(0, 0, files.front());
    aligned_list aligned{{files.front(), luTransform()}};
    step();
    for (auto it = std::next(files.begin()); it != files.end(); ++it) {
        if (cancelled())
            return false;
        const luLoadedFrame frame = lu_load_frame(*it, resample);
        double dx = 0.0, dy = 0.0;
        if (!frame.file) {
            log.unreadable(*it);
        } else {
            const bool placed = phase->shift(frame.mono, frame.width, frame.height, dx, dy);
            const luTransform t(1.0, 0.0, -dx, 0.0, 1.0, -dy);
            if (placed)
                aligned.emplace_back(*it, t);
            results.emplace_back(*it, placed);
            log.frame(placed, placed ? 0.0 : not_placed, t, 0, 0, *it);
        }
        step();
    }
    const int rejected = int(files.size() - aligned.size());
    log.summary(int(aligned.size()), int(files.size()), rejected > 0);
    const bool stack_written = stack_by_method(stacked, aligned);
    std::string failure;
    const bool logged = stack_written && log.is_open() &&
                        lu_checked_save(stacked + ".txt", failure, [&] { return log.commit(); });
    if (rejected > 0)
        message("Rejected " + std::to_string(rejected) + " of " + std::to_string(files.size()) +
                ". " + (logged ? "Please view logfile for details." : ""));
    if (!failure.empty())
        message(failure);
    return stack_written && failure.empty() && m_aligned_written;
}
