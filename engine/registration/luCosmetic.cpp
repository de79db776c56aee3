#include "registration/luCosmetic.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

namespace {

/// Frames below this many pixels are cleaned by one thread.
constexpr std::size_t parallel_pixels = 1 << 20;
constexpr unsigned max_threads = 4;
/// Pixels sampled for the noise.
constexpr std::size_t noise_samples = 1 << 16;

/// The frame's noise from the differences of neighbouring pixels (MAD of
/// the differences, as a Gaussian sigma of one pixel), at least 1.
double noise_of(const std::uint32_t* p, std::size_t n) {
    const std::size_t stride = std::max<std::size_t>(2, n / noise_samples);
    std::vector<double> d;
    for (std::size_t i = 0; i + 1 < n; i += stride)
        d.push_back(std::abs(double(p[i + 1]) - p[i]));
    if (d.empty())
        return 1.0;
    const auto mid = d.begin() + std::ptrdiff_t(d.size() / 2);
    std::nth_element(d.begin(), mid, d.end());
    return std::max(1.0, *mid * 1.4826 / std::sqrt(2.0));
}

/// Appends the single-pixel peaks of rows [first, end) (within 1 .. h-2) to `out`.
void find_rows(const std::uint32_t* in, luPixelPatch& out, int w, int first, int end,
               std::uint64_t rise) {
    // The largest of each column's three pixels around the row, so that the
    // brightest neighbour costs three comparisons instead of seven.
    std::vector<std::uint32_t> column_top(static_cast<std::size_t>(w));
    for (int y = first; y < end; ++y) {
        const std::uint32_t* up = in + std::size_t(y - 1) * w;
        const std::uint32_t* row = up + w;
        const std::uint32_t* down = row + w;
        for (int x = 0; x < w; ++x)
            column_top[std::size_t(x)] = std::max({up[x], row[x], down[x]});
        for (int x = 1; x < w - 1; ++x) {
            const std::uint32_t p = row[x];
            const std::uint32_t top = std::max(
                {column_top[std::size_t(x - 1)], column_top[std::size_t(x + 1)], up[x], down[x]});
            // Below the noise over its brightest neighbour a peak cannot
            // outshine a star; most pixels end here.
            if (p <= top + rise)
                continue;
            std::uint32_t n[8] = {up[x - 1],  up[x],       up[x + 1], row[x - 1],
                                  row[x + 1], down[x - 1], down[x],   down[x + 1]};
            std::nth_element(n, n + 4, n + 8);
            const double low = *std::min_element(n, n + 4);
            const double median = 0.5 * (double(*std::max_element(n, n + 4)) + n[4]);
            if (p - low > 4.0 * (top - low))
                out.emplace_back(std::size_t(y) * w + x, std::uint32_t(median + 0.5));
        }
    }
}

} // namespace

luPixelPatch lu_single_peaks(const std::uint32_t* pixels, int w, int h) {
    if (w < 3 || h < 3)
        return {};
    const auto rise =
        std::uint64_t(std::ceil(3.0 * noise_of(pixels, std::size_t(w) * std::size_t(h))));
    const std::size_t n = std::size_t(w) * std::size_t(h);
    const int threads = n >= parallel_pixels
                            ? int(std::clamp(std::thread::hardware_concurrency(), 1u, max_threads))
                            : 1;
    std::vector<luPixelPatch> parts(static_cast<std::size_t>(threads));
    std::vector<std::thread> pool;
    for (int k = 0; k < threads; ++k) {
        const int first = 1 + int(std::int64_t(h - 2) * k / threads);
        const int end = 1 + int(std::int64_t(h - 2) * (k + 1) / threads);
        auto band = [&, k, first, end] {
            find_rows(pixels, parts[std::size_t(k)], w, first, end, rise);
        };
        try {
            pool.emplace_back(band);
        } catch (const std::system_error&) {
            band();
        }
    }
    for (std::thread& t : pool)
        t.join();
    luPixelPatch all;
    for (const luPixelPatch& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

void lu_swap_patch(std::uint32_t* pixels, luPixelPatch& patch) {
    for (auto& [at, value] : patch)
        std::swap(pixels[at], value);
}
