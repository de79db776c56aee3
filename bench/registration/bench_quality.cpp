// The frame-quality measurement beside what it is added to: the star
// detection of one 3000 x 2000 frame, as the registration pass runs it per
// frame. Reported as the ratio of detection plus measurement to detection.
#include "lucore/luFrameQuality.h"
#include "lucore/luStarMap.h"
#include "synthetic.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int width = 3000, height = 2000;

const regtest::Frame& frame(int stars) {
    static const regtest::Frame sparse = regtest::render(
        regtest::catalogue(800, width, height, 0, 3), width, height, luTransform(), 1.3, 1000, 8);
    static const regtest::Frame crowded = regtest::render(
        regtest::catalogue(20000, width, height, 0, 4), width, height, luTransform(), 1.3, 1000, 8);
    return stars > 1000 ? crowded : sparse;
}

void run(benchmark::State& state, bool measure) {
    const regtest::Frame& f = frame(int(state.range(0)));
    std::vector<std::uint32_t> pixels = f.pixels;
    luFrameQuality q;
    int stars = 0;
    for (auto _ : state) {
        luStarMap::image2d view(pixels.data(), f.width, f.height);
        luStarMap map(&view);
        stars = map.FindStars();
        if (measure)
            q = lu_frame_quality(pixels.data(), f.width, f.height, map);
        benchmark::DoNotOptimize(q);
    }
    state.counters["stars"] = stars;
    state.counters["measured"] = q.measured;
}

void BM_FindStars(benchmark::State& state) {
    run(state, false);
}

void BM_FindStarsAndMeasure(benchmark::State& state) {
    run(state, true);
}

BENCHMARK(BM_FindStars)->Arg(800)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindStarsAndMeasure)->Arg(800)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
