#pragma once

#include "lucore/luStarMap.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

/// First pass of star detection: from every inner pixel above the threshold,
/// climbs over strictly brighter diagonal neighbours to a local peak and
/// registers that peak.
///
/// The climb is at heart a recursion whose result depends only on the
/// starting pixel; here it runs on an explicit stack (a strictly rising
/// diagonal path can be as long as half the image) and, once a climb gets
/// long, finished results are remembered per pixel so that no pixel is
/// climbed twice. Visiting order and results are those of the recursion.
class luPeakSearch {
public:
    luPeakSearch(const luStarMap::image2d& image, std::uint32_t limit);

    /// One bit per pixel (pixel k is bit k % 64 of word k / 64), set for
    /// every registered peak.
    std::vector<std::uint64_t> run();

private:
    struct Frame {
        int x;
        int y;
        int next; ///< next diagonal neighbour to examine, 0..3
        int peak; ///< index of the brightest pixel reached so far
    };
    struct Free {
        void operator()(std::int32_t* p) const { std::free(p); }
    };

    /// Index of the peak that the climb from pixel `start` reaches.
    int climb(int start);
    void remember_climbs();

    const std::uint32_t* m_pixels;
    int m_xdim;
    int m_ydim;
    std::uint32_t m_limit;
    /// Peak index + 1 of every finished climb, 0 when unknown; allocated
    /// zeroed and only when climbs get long, so ordinary frames never pay for it.
    std::unique_ptr<std::int32_t, Free> m_memo;
    std::vector<Frame> m_stack;
};
