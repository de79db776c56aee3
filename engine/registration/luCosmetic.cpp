#include "registration/luCosmetic.h"

#include <algorithm>
#include <cstring>

namespace {

/// Replaces the single-pixel peaks of row y (1 .. h-2) in `out`.
void clean_row(const std::uint32_t* in, std::uint32_t* out, int w, int y) {
    const std::uint32_t* up = in + std::size_t(y - 1) * w;
    const std::uint32_t* row = up + w;
    const std::uint32_t* down = row + w;
    for (int x = 1; x < w - 1; ++x) {
        const std::uint32_t p = row[x];
        std::uint32_t n[8] = {up[x - 1],  up[x],       up[x + 1], row[x - 1],
                              row[x + 1], down[x - 1], down[x],   down[x + 1]};
        const std::uint32_t top = *std::max_element(n, n + 8);
        if (p <= top)
            continue;
        std::nth_element(n, n + 4, n + 8);
        const std::uint32_t upper = n[4], lower = *std::max_element(n, n + 4);
        const double median = 0.5 * (double(lower) + upper);
        if (p - median > 3.0 * (top - median))
            out[std::size_t(y) * w + x] = std::uint32_t(median + 0.5);
    }
}

} // namespace

std::unique_ptr<std::uint32_t[]> lu_without_single_peaks(const std::uint32_t* pixels, int w,
                                                         int h) {
    const std::size_t n = std::size_t(w) * std::size_t(h);
    std::unique_ptr<std::uint32_t[]> out(new std::uint32_t[n]);
    std::memcpy(out.get(), pixels, n * sizeof(std::uint32_t));
    for (int y = 1; y < h - 1; ++y)
        clean_row(pixels, out.get(), w, y);
    return out;
}
