#include "registration/luCosmetic.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

namespace {

/// Frames below this many pixels are searched by one thread: the search
/// costs about a millisecond per ten million pixels, less than starting threads
/// while the run's other frames keep every core busy.
constexpr std::size_t parallel_pixels = std::size_t(1) << 24;
constexpr unsigned max_threads = 4;
/// Pixels sampled for the noise.
constexpr std::size_t noise_samples = 1 << 16;

/// The frame's noise from the differences of neighbouring pixels (MAD of
/// the differences, as a Gaussian sigma of one pixel), at least 1.
double noise_of(const std::uint32_t* p, std::size_t n) {
    const std::size_t stride = std::max<std::size_t>(2, n / noise_samples);
    // Differences of integers: exact as integers, and quicker to sort.
    std::vector<std::uint32_t> d;
    d.reserve(n / stride + 1);
    for (std::size_t i = 0; i + 1 < n; i += stride)
        d.push_back(std::max(p[i], p[i + 1]) - std::min(p[i], p[i + 1]));
    if (d.empty())
        return 1.0;
    const auto mid = d.begin() + std::ptrdiff_t(d.size() / 2);
    std::nth_element(d.begin(), mid, d.end());
    return std::max(1.0, double(*mid) * 1.4826 / std::sqrt(2.0));
}

/// Pixels of a row tested together for a possible peak.
constexpr int block = 32;

/// Appends the single-pixel peak at column x of the row, if it is one.
void test_pixel(const std::uint32_t* up, const std::uint32_t* row, const std::uint32_t* down, int x,
                std::size_t at, std::uint64_t rise, luPixelPatch& out) {
    const std::uint32_t p = row[x];
    std::uint32_t n[8] = {up[x - 1],  up[x],       up[x + 1], row[x - 1],
                          row[x + 1], down[x - 1], down[x],   down[x + 1]};
    const std::uint32_t top = *std::max_element(n, n + 8);
    // Below the noise over its brightest neighbour a peak cannot outshine a star.
    if (p <= top + rise)
        return;
    std::nth_element(n, n + 4, n + 8);
    const double low = *std::min_element(n, n + 4);
    const double median = 0.5 * (double(*std::max_element(n, n + 4)) + n[4]);
    if (p - low > 4.0 * (top - low))
        out.emplace_back(at, std::uint32_t(median + 0.5));
}

/// Appends the single-pixel peaks of rows [first, end) (within 1 .. h-2) to
/// `out`. Each block of a row is first tested as a whole, without branches
/// so that it runs in vectors: which pixels rise over all 8 neighbours by
/// more than the rise, p > top + rise taken without overflow as p > rise
/// and p - rise > top. Nearly every block has none; in the others only
/// those pixels are looked at one by one. Built for AVX2 as well, where the
/// unsigned comparisons are single instructions (twice as fast); the
/// processor picks the build when the library is loaded.
__attribute__((target_clones("avx2", "default"))) void find_rows(const std::uint32_t* in,
                                                                 luPixelPatch& out, int w,
                                                                 int first, int end,
                                                                 std::uint64_t rise) {
    const auto rise32 = std::uint32_t(std::min<std::uint64_t>(rise, 0xffffffffu));
    std::uint32_t flag[block];
    for (int y = first; y < end; ++y) {
        const std::uint32_t* up = in + std::size_t(y - 1) * w;
        const std::uint32_t* row = up + w;
        const std::uint32_t* down = row + w;
        for (int x0 = 1; x0 < w - 1; x0 += block) {
            const int x1 = std::min(w - 1, x0 + block);
            std::uint32_t any = 0;
            for (int x = x0; x < x1; ++x) {
                const std::uint32_t top = std::max(
                    std::max(std::max(up[x - 1], up[x]), std::max(up[x + 1], row[x - 1])),
                    std::max(std::max(row[x + 1], down[x - 1]), std::max(down[x], down[x + 1])));
                const std::uint32_t p = row[x];
                flag[x - x0] = std::uint32_t(p > rise32) & std::uint32_t(p - rise32 > top);
                any |= flag[x - x0];
            }
            for (int x = x0; any != 0 && x < x1; ++x)
                if (flag[x - x0] != 0)
                    test_pixel(up, row, down, x, std::size_t(y) * w + x, rise, out);
        }
    }
}

} // namespace

std::uint64_t lu_peak_rise(const std::uint32_t* pixels, int w, int h) {
    return std::uint64_t(std::ceil(3.0 * noise_of(pixels, std::size_t(w) * std::size_t(h))));
}

luPixelPatch lu_single_peaks(const std::uint32_t* pixels, int w, int h) {
    if (w < 3 || h < 3)
        return {};
    const std::uint64_t rise = lu_peak_rise(pixels, w, h);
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
