#include "lucore/luImageBodyAdapter.h"
#include "lucore/luImageFile.h"
#include "lucore/luImageMatcher.h"
#include "lucore/luStackMethod.h"
#include "registration/luPhaseAlign.h"
#include "synthetic.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

constexpr int W = 256, H = 200;

/// A planet: a limb-darkened disc of radius 60 with bands and spots,
/// centred at (cx, cy), sampled 4 x 4 per pixel, with Gaussian noise.
std::vector<std::uint32_t> planet(double cx, double cy, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 20.0);
    std::vector<std::uint32_t> px(std::size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double v = 0.0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const double u = x + (sx + 0.5) / 4 - cx, w = y + (sy + 0.5) / 4 - cy;
                    const double r2 = (u * u + w * w) / (60.0 * 60.0);
                    if (r2 >= 1.0)
                        continue;
                    const double limb = 0.4 + 0.6 * std::sqrt(1.0 - r2);
                    const double bands = 1.0 + 0.25 * std::sin(w * 0.21) * std::cos(u * 0.05);
                    const double spot =
                        1.0 - 0.5 * std::exp(-((u - 18) * (u - 18) + (w + 9) * (w + 9)) / 40.0);
                    v += 30000.0 * limb * bands * spot / 16.0;
                }
            px[std::size_t(y) * W + x] =
                std::uint32_t(std::clamp(v + 500 + noise(rng), 0.0, 65535.0));
        }
    return px;
}

TEST(PhaseAlign, SubPixelShiftsAreRecovered) {
    const double cx = 0.5 * W, cy = 0.5 * H;
    const std::vector<std::uint32_t> ref = planet(cx, cy, 1);
    luPhaseAlign phase(ref.data(), W, H);
    ASSERT_TRUE(phase.valid());
    const std::pair<double, double> shifts[] = {
        {0.0, 0.0}, {0.3, -0.7}, {0.05, 0.45}, {5.25, 3.6}, {-12.4, 7.05}, {17.5, -20.25},
    };
    unsigned seed = 2;
    for (const auto& [sx, sy] : shifts) {
        const std::vector<std::uint32_t> frame = planet(cx + sx, cy + sy, seed++);
        double dx = 99, dy = 99;
        ASSERT_TRUE(phase.shift(frame.data(), W, H, dx, dy));
        EXPECT_NEAR(dx, sx, 0.05) << sx << ", " << sy;
        EXPECT_NEAR(dy, sy, 0.05) << sx << ", " << sy;
    }
}

TEST(PhaseAlign, SignedFramesWithTheSkyBelowZeroArePlaced) {
    // The planet less its sky (500): noise about 0, the disc above, as two's complement.
    auto below_zero = [](std::vector<std::uint32_t> px) {
        for (std::uint32_t& v : px)
            v = std::uint32_t(std::int32_t(v) - 500);
        return px;
    };
    const double cx = 0.5 * W, cy = 0.5 * H;
    const std::vector<std::uint32_t> ref = below_zero(planet(cx, cy, 1));
    luPhaseAlign phase(ref.data(), W, H, true);
    ASSERT_TRUE(phase.valid());
    const std::vector<std::uint32_t> frame = below_zero(planet(cx + 0.3, cy - 0.7, 2));
    double dx = 99, dy = 99;
    ASSERT_TRUE(phase.shift(frame.data(), W, H, dx, dy, true));
    EXPECT_NEAR(dx, 0.3, 0.05);
    EXPECT_NEAR(dy, -0.7, 0.05);
}

TEST(PhaseAlign, FramesWithoutStructureOrOfAnotherSizeAreNotPlaced) {
    const std::vector<std::uint32_t> ref = planet(0.5 * W, 0.5 * H, 1);
    const std::vector<std::uint32_t> flat(std::size_t(W) * H, 700);
    EXPECT_FALSE(luPhaseAlign(flat.data(), W, H).valid());
    luPhaseAlign phase(ref.data(), W, H);
    double dx = 0, dy = 0;
    EXPECT_FALSE(phase.shift(flat.data(), W, H, dx, dy));
    EXPECT_FALSE(phase.shift(ref.data(), W, H - 1, dx, dy));
    EXPECT_FALSE(phase.shift(nullptr, W, H, dx, dy));
}

/// The disc's centroid above the sky, in pixel-centre coordinates.
std::pair<double, double> centroid(const std::vector<std::uint32_t>& px) {
    double s = 0, sx = 0, sy = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double v = std::max(0.0, double(px[std::size_t(y) * W + x]) - 3000.0);
            s += v;
            sx += v * (x + 0.5);
            sy += v * (y + 0.5);
        }
    return {sx / s, sy / s};
}

TEST(PhaseAlign, DiscsTheStarMatcherRejectsStackOnTheReference) {
    lutest::TempDir dir;
    const double cx = 0.5 * W, cy = 0.5 * H;
    std::list<std::string> files;
    const std::pair<double, double> shifts[] = {{0, 0}, {3.3, -1.6}, {-6.7, 4.25}, {9.5, 8.8}};
    unsigned seed = 1;
    for (const auto& [sx, sy] : shifts) {
        files.push_back(dir.file("disc" + std::to_string(seed) + ".fit"));
        ASSERT_TRUE(regtest::write_fits({W, H, planet(cx + sx, cy + sy, seed++)}, files.back()));
    }
    luImageMatcher::MatcherOptions o(false, false, true, true);
    o.set_save_normalised(false);
    o.set_bitpix(bitpix_int32);
    luImageMatcher::set_matcher_options(o);
    luImageMatcher::result_list results;
    {
        luImageMatcher matcher(nullptr);
        matcher.align_stack_images(dir.file("stars.fit"), files, results);
        int accepted = 0;
        for (const auto& r : results)
            accepted += r.second ? 1 : 0;
        EXPECT_EQ(accepted, 1); // the reference only
    }
    luStackMethodOptions m;
    m.align = luAlignMode::planetary;
    m.method = luStackMethod::mean;
    lu_set_stack_method_options(m);
    luImageMatcher matcher(nullptr);
    const bool ok = matcher.align_stack_images(dir.file("disc.fit"), files, results);
    lu_set_stack_method_options(luStackMethodOptions());
    luImageMatcher::set_matcher_options(luImageMatcher::MatcherOptions());
    ASSERT_TRUE(ok);
    for (const auto& r : results)
        EXPECT_TRUE(r.second) << r.first;

    std::unique_ptr<luImageFile> out(luImageFile::open(dir.file("disc.fit")));
    ASSERT_TRUE(out);
    luImageBodyAdapter adapter(out.get());
    const std::uint32_t* mono = adapter.mono_buffer();
    ASSERT_TRUE(mono);
    const auto [x, y] = centroid({mono, mono + std::size_t(W) * H});
    const auto [rx, ry] = centroid(planet(cx, cy, 1));
    EXPECT_NEAR(x, rx, 0.05);
    EXPECT_NEAR(y, ry, 0.05);
    const std::string log = lutest::read_file(dir.file("disc.fit.txt"));
    // The log gives the frame-to-reference offsets, as for stars.
    EXPECT_NE(log.find("    6.700    -4.250"), std::string::npos) << log;
}

} // namespace
