// The auto stretch's median and MAD of a 6000 x 4000 monochrome frame (sky noise
// with stars), side by side with the baseline: std::nth_element on a copy for the
// median, then again on the absolute deviations for the MAD.
#include "lucore/luAutoStretch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr std::size_t pixel_count = 6000u * 4000u;

const std::vector<std::uint32_t>& frame() {
    static const std::vector<std::uint32_t> pixels = [] {
        std::vector<std::uint32_t> p(pixel_count);
        std::mt19937 rng(11);
        std::normal_distribution<double> sky(1800.0, 40.0);
        for (auto& v : p)
            v = std::uint32_t(std::max(0.0, sky(rng)));
        for (std::size_t i = 0; i < p.size(); i += 997)
            p[i] = 20000 + std::uint32_t(i % 40000);
        return p;
    }();
    return pixels;
}

void BM_HistogramMedianMad(benchmark::State& state) {
    const auto& p = frame();
    for (auto _ : state) {
        const luRobustStats s = lu_robust_stats(p.data(), p.size(), false);
        benchmark::DoNotOptimize(s);
    }
}

void BM_BaselineNthElementOnCopy(benchmark::State& state) {
    const auto& p = frame();
    for (auto _ : state) {
        std::vector<std::uint32_t> copy(p);
        const auto mid = copy.begin() + std::ptrdiff_t((copy.size() - 1) / 2);
        std::nth_element(copy.begin(), mid, copy.end());
        const std::uint32_t median = *mid;
        for (auto& v : copy)
            v = v > median ? v - median : median - v;
        std::nth_element(copy.begin(), mid, copy.end());
        benchmark::DoNotOptimize(*mid);
    }
}

} // namespace

BENCHMARK(BM_HistogramMedianMad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineNthElementOnCopy)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
