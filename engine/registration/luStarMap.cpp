/*
 * Measures an image's brightness, derives a detection threshold from it and builds a table of
 * stars. The constructor gathers the statistics and sets m_limit; FindStars passes the image to
 * luPeakSearch, whose bit mask luStarPainter grows into stars. The two listing methods then rank
 * the table by magnitude.
 */
#include "lucore/luStarMap.h"

#include "registration/luPeakSearch.h"
#include "registration/luStarPainter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

std::uint32_t luStarMap::m_limit_percent = 20;

namespace {

/// Above 2^53 a double running sum starts to round; below it is exact and
/// equals the integer sum.
constexpr std::uint64_t exact_double_limit = std::uint64_t(1) << 53;

// The negated test also sends NaN to 0; the upper bound matters because converting an out-of-range
// double is undefined.
std::uint32_t clamp_u32(double v) {
    if (!(v > 0.0))
        return 0;
    return v >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(v);
}

} // namespace

// `max` is not the brightest pixel but the average plus 12% of the distance to it: average 100 and
// brightest 1100 give 220. An empty image leaves all three outputs untouched.
void luStarMap::image2d::MinMaxAve(std::uint32_t& min, std::uint32_t& average,
                                   std::uint32_t& max) const {
    if (!m_pixels || m_xdim <= 0 || m_ydim <= 0)
        return;
    const std::size_t n = std::size_t(m_xdim) * std::size_t(m_ydim);
    std::uint32_t lo = m_pixels[0], hi = m_pixels[0];
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t v = m_pixels[i];
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        total += v;
    }
    double sum = double(total);
    if (total >= exact_double_limit) {
        // Keep the rounding of a double running sum in memory order.
        sum = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            sum += m_pixels[i];
    }
    min = lo;
    average = clamp_u32(std::trunc(sum / double(n)));
    max = clamp_u32(std::trunc(double(average) + 0.12 * (double(hi) - double(average))));
}

// Moves the position to the magnitude-weighted mean: magnitude 30 at x = 10 merged with 10 at x =
// 11 gives x = 10.25. The test avoids dividing by zero when both magnitudes are 0.
void luStarMap::luStar::add(const luStar& other) {
    const double m0 = m_mag, m1 = other.m_mag;
    if (m0 + m1 > 0.0) {
        m_x = (m1 * other.m_x + m0 * m_x) / (m1 + m0);
        m_y = (m1 * other.m_y + m0 * m_y) / (m1 + m0);
    }
    m_mag = m_mag + other.m_mag;
}

double luStarMap::luStar::distance(const luStar& other) const {
    const double dy = other.m_y - m_y, dx = other.m_x - m_x;
    return std::sqrt(dy * dy + dx * dx);
}

luStarMap::luStarMap(image2d* image) : m_image(image) {
    if (m_image)
        m_image->MinMaxAve(m_min, m_average, m_max);
    recompute_limit();
}

// Places the threshold m_limit_percent of the way from average to m_max: 100 and 220 at 20 percent
// give 124.
void luStarMap::recompute_limit() {
    const double avg = m_average;
    m_limit = clamp_u32(std::trunc(avg + (double(m_max) - avg) * double(m_limit_percent) * 0.01));
}

int luStarMap::FindStars() {
    m_stars.clear();
    if (!m_image)
        return 0;
    // The image object is copied before the pointer is cleared. A second call therefore empties
    // the table and returns 0.
    const image2d image = *m_image;
    m_image = nullptr;
    const long long count = (long long)image.xdim() * image.ydim();
    // Star keys are int pixel indices: larger arrays cannot be keyed.
    if (!image.pixels() || image.xdim() <= 0 || image.ydim() <= 0 || count > INT_MAX)
        return 0;
    const std::vector<std::uint64_t> peaks = luPeakSearch(image, m_limit).run();
    m_stars = luStarPainter(image, m_limit).paint(peaks);
    return static_cast<int>(m_stars.size());
}

luStarMap::star_iterator luStarMap::find_star(int x, int y) {
    if (!m_image)
        return m_stars.end();
    return m_stars.find(x + y * m_image->xdim());
}

void luStarMap::copy_sorted_list(std::list<luStar>& out) const {
    // Equal magnitudes keep ascending key order, as a multiset filled in key order does.
    std::vector<const luStar*> sorted;
    sorted.reserve(m_stars.size());
    for (const auto& entry : m_stars)
        sorted.push_back(&entry.second);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const luStar* a, const luStar* b) { return *a < *b; });
    // Copies are appended; `out` is not cleared first.
    for (const luStar* s : sorted)
        out.push_back(*s);
}

// An `n` of 0 or less returns every star. The pointers lead into m_stars, so they must not be used
// after FindStars clears it.
void luStarMap::bright_stars(std::list<luStar*>& out, int n) {
    // Brightest first; among equal magnitudes the larger key first (the
    // reverse walk of a multiset filled in ascending key order).
    std::vector<std::pair<int, luStar*>> sorted;
    sorted.reserve(m_stars.size());
    for (auto& entry : m_stars)
        sorted.emplace_back(entry.first, &entry.second);
    const std::size_t take = n > 0 ? std::min(sorted.size(), std::size_t(n)) : sorted.size();
    std::partial_sort(sorted.begin(), sorted.begin() + take, sorted.end(),
                      [](const auto& a, const auto& b) {
                          if (a.second->mag() != b.second->mag())
                              return a.second->mag() > b.second->mag();
                          return a.first > b.first;
                      });
    for (std::size_t i = 0; i < take; ++i)
        out.push_back(sorted[i].second);
}
