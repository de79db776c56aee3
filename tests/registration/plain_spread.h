/*
 * Moves each source pixel through the transform and shares its value among up to four target
 * pixels by bilinear weights. The caller provides acc with M * N entries; both acc and the running
 * maximum A are added to, not reset.
 */
#pragma once

#include "lucore/luTransform.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace regtest {

/// The plain spreading loops, one pixel after another, into acc.
inline void plain_loop(const std::vector<std::uint32_t>& src, int w, int h, const luTransform& t,
                       int M, int N, std::vector<std::uint32_t>& acc, std::uint32_t& A) {
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            const double X = t.x(j + 0.5, i + 0.5), Y = t.y(j + 0.5, i + 0.5);
            if (X < 0 || X >= M || Y < 0 || Y >= N)
                continue;
            const int ix = int(X), iy = int(Y);
            // Offset from the target pixel's centre. X = 10.2 gives -0.3, so column 9 gets 0.3 and
            // column 10 gets 0.7; X = 10.8 gives 0.3, so column 10 gets 0.7 and column 11 gets
            // 0.3.
            const double fx = X - ix - 0.5, fy = Y - iy - 0.5;
            int cl = ix - 1, cr = ix, rt = iy - 1, rb = iy;
            double wl = -fx, wr = 1 + fx, wt = -fy, wb = 1 + fy;
            if (fx > 0) {
                cl = ix, cr = ix + 1, wl = 1 - fx, wr = fx;
            }
            if (fy > 0) {
                rt = iy, rb = iy + 1, wt = 1 - fy, wb = fy;
            }
            const double v = src[std::size_t(i) * w + j];
            // The tests on ix and iy keep every index inside the target.
            const struct {
                bool keep;
                int c, r;
                double w;
            } parts[] = {{ix > 0 && iy > 0, cl, rt, wl * wt},
                         {ix < M - 1 && iy > 0, cr, rt, wr * wt},
                         {ix > 0 && iy < N - 1, cl, rb, wl * wb},
                         {ix < M - 1 && iy < N - 1, cr, rb, wr * wb}};
            for (const auto& p : parts) {
                if (!p.keep)
                    continue;
                std::uint32_t& s = acc[std::size_t(p.r) * M + p.c];
                // Each part is cut to an integer by itself: 101 in four equal parts adds 25 each,
                // 100 in all.
                s += std::uint32_t(v * p.w);
                A = std::max(A, s);
            }
        }
}

} // namespace regtest
