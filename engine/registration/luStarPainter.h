#pragma once

#include "lucore/luStarMap.h"

#include <cstdint>
#include <vector>

/// Second pass of star detection: grows each registered peak, in ascending
/// key order, over the 8-connected pixels above the threshold, and keeps the
/// stars whose blob (rim included) painted at most 1000 pixels.
///
/// The painting is at heart a recursion (at most 249 levels examine their
/// neighbours) runs on an explicit stack of the same depth, and the painted
/// set is a bit mask over the image; both give the recursion's visiting order
/// and results.
class luStarPainter {
public:
    luStarPainter(const luStarMap::image2d& image, std::uint32_t limit);

    /// The star table built from the peaks bit mask of luPeakSearch::run.
    luStarMap::star_table paint(const std::vector<std::uint64_t>& peaks);

private:
    struct Frame {
        int x;
        int y;
        int next; ///< next of the 3 x 3 positions to visit, 0..8
    };

    /// Paints from the seed (already painted); returns the pixels newly painted.
    int grow(luStarMap::luStar& star, int x, int y);
    bool painted(int key) const { return (m_painted[key >> 6] >> (key & 63)) & 1; }
    void mark(int key) { m_painted[key >> 6] |= std::uint64_t(1) << (key & 63); }

    const std::uint32_t* m_pixels;
    int m_xdim;
    int m_ydim;
    std::uint32_t m_limit;
    std::vector<std::uint64_t> m_painted;
    std::vector<Frame> m_stack;
};
