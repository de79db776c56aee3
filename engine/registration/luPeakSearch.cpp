/*
 * Marks the local peaks reached from bright pixels. run() scans the inner pixels, and climb()
 * follows brighter diagonals on an explicit stack, sharing finished results through m_memo once
 * that exists.
 */
#include "registration/luPeakSearch.h"

namespace {

/// Climbs longer than this switch the per-pixel memory on.
constexpr std::size_t long_climb = 16;

} // namespace

luPeakSearch::luPeakSearch(const luStarMap::image2d& image, std::uint32_t limit)
    : m_pixels(image.pixels()), m_xdim(image.xdim()), m_ydim(image.ydim()), m_limit(limit) {}

std::vector<std::uint64_t> luPeakSearch::run() {
    const std::size_t count = std::size_t(m_xdim) * std::size_t(m_ydim);
    std::vector<std::uint64_t> peaks((count + 63) / 64, 0);
    for (int y = 1; y <= m_ydim - 2; ++y) {
        const std::uint32_t* row = m_pixels + std::size_t(y) * m_xdim;
        for (int x = 1; x <= m_xdim - 2; ++x) {
            if (row[x] <= m_limit)
                continue;
            const int p = climb(y * m_xdim + x);
            // Several starts may reach the same peak; setting its bit again changes nothing. Peak
            // 130 is bit 2 of word 2.
            peaks[std::size_t(p) >> 6] |= std::uint64_t(1) << (p & 63);
        }
    }
    return peaks;
}

void luPeakSearch::remember_climbs() {
    const std::size_t count = std::size_t(m_xdim) * std::size_t(m_ydim);
    // If calloc returns null, the climb simply goes on without memory.
    m_memo.reset(static_cast<std::int32_t*>(std::calloc(count, sizeof(std::int32_t))));
}

int luPeakSearch::climb(int start) {
    std::int32_t* memo = m_memo.get();
    if (memo && memo[start])
        return memo[start] - 1;
    m_stack.clear();
    m_stack.push_back({start % m_xdim, start / m_xdim, 0, start});
    for (;;) {
        Frame& f = m_stack.back();
        if (f.next == 4) {
            const int result = f.peak;
            if (memo)
                memo[f.y * m_xdim + f.x] = result + 1;
            m_stack.pop_back();
            if (m_stack.empty())
                return result;
            // The caller's remaining neighbours are now compared with this peak, not with its own
            // pixel: from 50, after a climb to 90, a neighbour of 80 is skipped.
            m_stack.back().peak = result;
            continue;
        }
        // Diagonal neighbours in the order up-left, up-right, down-left, down-right.
        const int k = f.next++;
        const int nx = f.x + ((k & 1) ? 1 : -1);
        const int ny = f.y + ((k & 2) ? 1 : -1);
        if (nx < 0 || ny < 0 || nx >= m_xdim || ny >= m_ydim)
            continue;
        const int n = ny * m_xdim + nx;
        // Strictly brighter only, so a climb cannot circle on a plateau and must end.
        if (m_pixels[n] <= m_pixels[f.peak])
            continue;
        if (memo && memo[n]) {
            f.peak = memo[n] - 1;
            continue;
        }
        // Climbs already on the stack also store their results, as they finish after the switch.
        // The push below may move the stack, so f must not be used after it.
        if (!memo && m_stack.size() >= long_climb) {
            remember_climbs();
            memo = m_memo.get();
        }
        m_stack.push_back({nx, ny, 0, n});
    }
}
