// Spreading one 3000 x 2000 frame through a small rotation onto the sums, as
// a stacking run does, beside its baseline: the plain loop one pixel after
// another on one thread (the literal rule, which the tests hold the
// accumulator to). Both single-threaded and on every core the process may use.
#include "plain_spread.h"
#include "registration/luStackAccumulator.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <sched.h>

namespace {

constexpr int width = 3000, height = 2000;

const std::vector<std::uint32_t>& frame() {
    static const std::vector<std::uint32_t> pixels = [] {
        std::vector<std::uint32_t> v(std::size_t(width) * height);
        std::uint32_t seed = 1;
        for (auto& p : v)
            p = (seed = seed * 1664525u + 1013904223u) >> 18;
        return v;
    }();
    return pixels;
}

luTransform rotation() {
    const double a = 0.4 * M_PI / 180;
    return luTransform(std::cos(a), -std::sin(a), 7.3, std::sin(a), std::cos(a), -5.2);
}

void BM_PlainLoop(benchmark::State& state) {
    std::vector<std::uint32_t> sums(frame().size(), 0);
    std::uint32_t top = 0;
    for (auto _ : state)
        regtest::plain_loop(frame(), width, height, rotation(), width, height, sums, top);
    state.SetItemsProcessed(state.iterations() * std::int64_t(frame().size()));
}

/// The accumulator on `cores` cores (0: all the process may use).
void spread(benchmark::State& state, int cores) {
    cpu_set_t all, some;
    sched_getaffinity(0, sizeof all, &all);
    some = all;
    if (cores > 0) {
        CPU_ZERO(&some);
        for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < cores; ++c)
            if (CPU_ISSET(c, &all)) {
                CPU_SET(c, &some);
                ++taken;
            }
    }
    sched_setaffinity(0, sizeof some, &some);
    luStackAccumulator acc(width, height);
    for (auto _ : state)
        acc.add(frame().data(), width, height, rotation(), true, nullptr);
    sched_setaffinity(0, sizeof all, &all);
    state.SetItemsProcessed(state.iterations() * std::int64_t(frame().size()));
}

void BM_Accumulator_OneCore(benchmark::State& state) {
    spread(state, 1);
}

void BM_Accumulator_AllCores(benchmark::State& state) {
    spread(state, 0);
}

} // namespace

BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Accumulator_OneCore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Accumulator_AllCores)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
