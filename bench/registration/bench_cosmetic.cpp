// The single-peak search of --cosmetic on a 3000 x 2000 frame with 800 stars
// and 20000 hot pixels, beside two baselines: the search as it was (the
// brightest neighbour from a row of column maxima, one pixel at a time, on
// one thread, the noise estimate left out) and the star detection that it
// precedes. Times are the process's CPU time, which a loaded machine
// disturbs less than the wall clock; the patches of the two searches must
// be equal.
#include "lucore/luStarMap.h"
#include "registration/luCosmetic.h"
#include "synthetic.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

constexpr int width = 3000, height = 2000;

const regtest::Frame& frame() {
    static const regtest::Frame f = [] {
        regtest::Frame g = regtest::render(regtest::catalogue(800, width, height, 0, 3), width,
                                           height, luTransform(), 1.3, 1000, 8);
        std::mt19937 rng(5);
        for (int i = 0; i < 20000; ++i)
            g.pixels[rng() % g.pixels.size()] = 20000 + rng() % 40000;
        return g;
    }();
    return f;
}

/// The search as it was, one thread, with the rise that lu_single_peaks uses.
luPixelPatch column_maxima_search(const std::uint32_t* in, int w, int h, std::uint64_t rise) {
    luPixelPatch out;
    std::vector<std::uint32_t> column_top(static_cast<std::size_t>(w));
    for (int y = 1; y < h - 1; ++y) {
        const std::uint32_t* up = in + std::size_t(y - 1) * w;
        const std::uint32_t* row = up + w;
        const std::uint32_t* down = row + w;
        for (int x = 0; x < w; ++x)
            column_top[std::size_t(x)] = std::max({up[x], row[x], down[x]});
        for (int x = 1; x < w - 1; ++x) {
            const std::uint32_t p = row[x];
            const std::uint32_t top = std::max(
                {column_top[std::size_t(x - 1)], column_top[std::size_t(x + 1)], up[x], down[x]});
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
    return out;
}

// The argument is the number of rows searched: all of them, or the first 340
// (just over a million pixels, which lu_single_peaks searches on one thread).
void BM_SinglePeaks(benchmark::State& state) {
    const regtest::Frame& f = frame();
    const int rows = int(state.range(0));
    luPixelPatch patch;
    for (auto _ : state)
        patch = lu_single_peaks(f.pixels.data(), f.width, rows);
    state.counters["peaks"] = double(patch.size());
}

void BM_ColumnMaximaSearch(benchmark::State& state) {
    const regtest::Frame& f = frame();
    const int rows = int(state.range(0));
    const luPixelPatch ours = lu_single_peaks(f.pixels.data(), f.width, rows);
    const std::uint64_t rise = lu_peak_rise(f.pixels.data(), f.width, rows);
    luPixelPatch patch;
    for (auto _ : state)
        patch = column_maxima_search(f.pixels.data(), f.width, rows, rise);
    if (patch != ours)
        state.SkipWithError("the searches found different peaks");
    state.counters["peaks"] = double(patch.size());
}

void BM_PeakRise(benchmark::State& state) {
    const regtest::Frame& f = frame();
    for (auto _ : state)
        benchmark::DoNotOptimize(lu_peak_rise(f.pixels.data(), f.width, int(state.range(0))));
}

void BM_FindStars(benchmark::State& state) {
    const regtest::Frame& f = frame();
    std::vector<std::uint32_t> pixels = f.pixels;
    for (auto _ : state) {
        luStarMap::image2d view(pixels.data(), f.width, f.height);
        luStarMap map(&view);
        benchmark::DoNotOptimize(map.FindStars());
    }
}

BENCHMARK(BM_SinglePeaks)
    ->Arg(height)
    ->Arg(340)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_ColumnMaximaSearch)
    ->Arg(height)
    ->Arg(340)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_PeakRise)->Arg(height)->Arg(340)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindStars)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

BENCHMARK_MAIN();
