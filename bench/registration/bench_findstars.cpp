// FindStars on a 3000 x 2000 frame with about 200 stars, and on the hostile
// frames of the tests, beside two baselines: the plain recursive detection read
// literally (std::set painted set) and one plain pass over the pixels.
#include "literal_starmap.h"
#include "lucore/luStarMap.h"
#include "synthetic.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <random>

namespace {

constexpr int width = 3000, height = 2000;

// The frame is rendered on the first call and kept for the whole run. Callers fetch it before
// their timed loop, so the rendering never enters a measurement.
const regtest::Frame& star_frame() {
    static const regtest::Frame f = regtest::render(regtest::catalogue(200, width, height, 0, 3),
                                                    width, height, luTransform(), 1.3, 1000, 8);
    return f;
}

// Calls value once per pixel, row by row with x running fastest. That order matters for a stateful
// value such as the noise of hostile(), which draws its numbers in this sequence.
regtest::Frame pattern(int w, int h, const std::function<std::uint32_t(int, int)>& value) {
    regtest::Frame f{w, h, std::vector<std::uint32_t>(std::size_t(w) * h)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f.pixels[std::size_t(y) * w + x] = value(x, y);
    return f;
}

const regtest::Frame& hostile(int which) {
    // Static storage lets the captureless noise lambda use the generator, and it must be declared
    // before frames, whose initialiser draws from it. The fixed seed gives the same noise in every
    // run.
    static std::mt19937 rng(1);
    // The first call builds all five frames, whichever one is asked for. Their order must match
    // names in BM_FindStarsHostile.
    static const regtest::Frame frames[] = {
        pattern(width, height, [](int, int) { return 1234u; }),
        pattern(width, height, [](int, int y) { return y < height / 2 ? 65535u : 1000u; }),
        pattern(width, height, [](int x, int y) { return std::uint32_t(x + y); }),
        pattern(width, height, [](int, int) { return std::uint32_t(rng() % 60000); }),
        regtest::render(regtest::catalogue(20000, width, height, 0, 4), width, height,
                        luTransform(), 0.8, 1000, 3),
    };
    return frames[which];
}

void find_stars(benchmark::State& state, const regtest::Frame& f) {
    // The shared frame is const, so the view gets a private mutable copy, made outside the timed
    // loop.
    std::vector<std::uint32_t> pixels = f.pixels;
    int stars = 0;
    for (auto _ : state) {
        luStarMap::image2d view(pixels.data(), f.width, f.height);
        // The map is handed the view's address, so the view is declared first and outlives it.
        luStarMap map(&view);
        stars = map.FindStars();
    }
    state.counters["stars"] = stars;
}

void BM_FindStars(benchmark::State& state) {
    find_stars(state, star_frame());
}

void BM_LiteralRecursion(benchmark::State& state) {
    const regtest::Frame& f = star_frame();
    std::vector<std::uint32_t> pixels = f.pixels;
    std::size_t stars = 0;
    for (auto _ : state) {
        luStarMap::image2d view(pixels.data(), f.width, f.height);
        luStarMap map(&view);
        // The recursion gets the limit that a fresh luStarMap reports for the same pixels, so
        // building that map is part of the time measured here.
        stars = regtest::LiteralStarMap(pixels.data(), f.width, f.height, map.limit()).run().size();
    }
    state.counters["stars"] = double(stars);
}

void BM_PlainPixelPass(benchmark::State& state) {
    const regtest::Frame& f = star_frame();
    for (auto _ : state) {
        std::uint64_t sum = 0;
        std::uint32_t hi = 0;
        for (std::uint32_t v : f.pixels) {
            sum += v;
            hi = std::max(hi, v);
        }
        // Without these two uses the compiler could drop the whole loop, since nothing else reads
        // the results.
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(hi);
    }
}

void BM_FindStarsHostile(benchmark::State& state) {
    static const char* const names[] = {"all equal", "saturated half", "rising diagonal", "noise",
                                        "20000 stars"};
    state.SetLabel(names[state.range(0)]);
    find_stars(state, hostile(int(state.range(0))));
}

} // namespace

BENCHMARK(BM_FindStars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiteralRecursion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPixelPass)->Unit(benchmark::kMillisecond);
// DenseRange includes both ends, so this runs indices 0 to 4, one for each hostile frame.
BENCHMARK(BM_FindStarsHostile)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
