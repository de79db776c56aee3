/*
 * Finds stars in two passes: each pixel above the limit climbs to a peak, then each peak collects
 * the bright pixels joined to it. Peaks and painted pixels share the key y * width + x. The
 * recursion and the sets are slow but easy to follow, which suits a result to compare with.
 */
#pragma once

#include "lucore/luStarMap.h"

#include <cstdint>
#include <map>
#include <set>

namespace regtest {

/// The detection written the plain way: recursive climbs and painting,
/// a std::set of painted keys. The oracle for the production passes.
class LiteralStarMap {
public:
    using Star = luStarMap::luStar;

    // Keeps the pointer, not a copy, so the pixels must outlive the object.
    LiteralStarMap(const std::uint32_t* px, int w, int h, std::uint32_t limit)
        : m_px(px), m_w(w), m_h(h), m_limit(limit) {}

    std::map<int, Star> run() {
        std::map<int, Star> registered;
        for (int y = 1; y <= m_h - 2; ++y)
            for (int x = 1; x <= m_w - 2; ++x)
                if (v(x, y) > m_limit) {
                    std::uint32_t peak;
                    int px, py;
                    find_peak(x, y, peak, px, py);
                    // Many pixels climb to the same peak; the first entry stays. A peak is at
                    // least as high as its start, so the subtraction cannot wrap.
                    registered.try_emplace(py * m_w + px, Star(px, py, double(peak - m_limit)));
                }
        std::set<int> painted;
        std::map<int, Star> stars;
        // The map goes through peaks by row, then column, so a star higher in the frame claims
        // shared pixels first.
        for (auto& [key, s] : registered) {
            Star star = s;
            const int seed = star.xint() + star.yint() * m_w;
            if (painted.count(seed))
                continue;
            const std::size_t before = painted.size();
            painted.insert(seed);
            int depth = 0;
            paint(star, star.xint(), star.yint(), painted, depth);
            // Counts all newly painted pixels, dark neighbours included. A larger patch is dropped
            // but stays painted, so later peaks inside it are skipped too.
            if (painted.size() - before <= 1000)
                stars.try_emplace(star.xint() + star.yint() * m_w, star);
        }
        return stars;
    }

private:
    std::uint32_t v(int x, int y) const { return m_px[std::size_t(y) * m_w + x]; }

    void find_peak(int x, int y, std::uint32_t& peak, int& px, int& py) {
        peak = v(x, y);
        px = x;
        py = y;
        for (int r = y - 1; r <= y + 1; ++r)
            for (int c = x - 1; c <= x + 1; ++c) {
                // Only the four diagonal neighbours are left: from (5, 5) these are (4, 4), (6,
                // 4), (4, 6) and (6, 6).
                if (r < 0 || r >= m_h || c < 0 || c >= m_w || r == y || c == x)
                    continue;
                // The peak is shared through the recursion, so after a return the remaining
                // neighbours are measured against the highest value so far. Equal values do not
                // continue the climb, so it ends on a plateau.
                if (v(c, r) > peak)
                    find_peak(c, r, peak, px, py);
            }
    }

    void paint(Star& star, int x, int y, std::set<int>& painted, int& depth) {
        // Stops the spread at the 250th level. The caller has already added this pixel; only its
        // neighbours are not visited from here.
        if (++depth >= 250) {
            --depth;
            return;
        }
        for (int r = y - 1; r <= y + 1; ++r)
            for (int c = x - 1; c <= x + 1; ++c) {
                if (r < 0 || r >= m_h || c < 0 || c >= m_w)
                    continue;
                if (!painted.insert(r * m_w + c).second)
                    continue;
                if (v(c, r) > m_limit) {
                    star.add(Star(c, r, double(v(c, r) - m_limit)));
                    paint(star, c, r, painted, depth);
                }
            }
        --depth;
    }

    const std::uint32_t* m_px;
    int m_w, m_h;
    std::uint32_t m_limit;
};

} // namespace regtest
