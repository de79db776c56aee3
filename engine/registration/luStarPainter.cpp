/*
 * Flood-fills the image from each peak and condenses every blob into one weighted star. The
 * painted mask is shared by all peaks, so a pixel counts for the first blob that reaches it and a
 * peak already covered starts no star. Nothing clears the mask, so a painter serves one paint
 * call.
 */
#include "registration/luStarPainter.h"

namespace {

/// Nested painting levels that examine their neighbours (the 250th returns at once).
constexpr std::size_t max_depth = 249;
/// Stars that paint more pixels than this are dropped.
constexpr int max_painted = 1000;

} // namespace

luStarPainter::luStarPainter(const luStarMap::image2d& image, std::uint32_t limit)
    : m_pixels(image.pixels()), m_xdim(image.xdim()), m_ydim(image.ydim()), m_limit(limit),
      m_painted((std::size_t(m_xdim) * std::size_t(m_ydim) + 63) / 64, 0) {
    m_stack.reserve(max_depth);
}

luStarMap::star_table luStarPainter::paint(const std::vector<std::uint64_t>& peaks) {
    luStarMap::star_table stars;
    for (std::size_t word = 0; word < peaks.size(); ++word) {
        for (std::uint64_t bits = peaks[word]; bits; bits &= bits - 1) {
            // Bit 5 of word 2 is key 133; at width 100 that is x = 33, y = 1.
            const int key = int(word * 64 + std::size_t(__builtin_ctzll(bits)));
            if (painted(key))
                continue;
            const int x = key % m_xdim, y = key / m_xdim;
            luStarMap::luStar star(x, y, double(m_pixels[key] - m_limit));
            mark(key);
            // The 1 counts the seed. A dropped blob stays painted, and try_emplace keeps the
            // earlier star when two centres share a key.
            if (1 + grow(star, x, y) <= max_painted)
                stars.try_emplace(star.xint() + star.yint() * m_xdim, star);
        }
    }
    return stars;
}

int luStarPainter::grow(luStarMap::luStar& star, int x, int y) {
    int count = 0;
    m_stack.clear();
    m_stack.push_back({x, y, 0});
    while (!m_stack.empty()) {
        Frame& f = m_stack.back();
        if (f.next == 9) {
            m_stack.pop_back();
            continue;
        }
        // Rows top to bottom, columns left to right; the centre is already painted.
        const int k = f.next++;
        // For example, k = 5 gives the offsets +1 and 0, the right-hand neighbour.
        const int nx = f.x + k % 3 - 1, ny = f.y + k / 3 - 1;
        if (nx < 0 || ny < 0 || nx >= m_xdim || ny >= m_ydim)
            continue;
        const int key = ny * m_xdim + nx;
        if (painted(key))
            continue;
        // Marked and counted before the brightness test, so rim pixels add to the size but not to
        // the star.
        mark(key);
        ++count;
        const std::uint32_t v = m_pixels[key];
        if (v <= m_limit)
            continue;
        star.add(luStarMap::luStar(nx, ny, double(v - m_limit)));
        if (m_stack.size() < max_depth)
            m_stack.push_back({nx, ny, 0});
    }
    return count;
}
