/*
 * Aligns synthetic planet discs by phase and checks the offsets found, first on frames in memory
 * and then through complete stacking runs. planet() draws a disc at a chosen centre, so the true
 * shift is known exactly, and luPhaseAlign or luImageMatcher has to find it again. The stacking
 * tests write the discs as FITS, stack them, and compare the centroid of the stack with that of
 * the reference frame. They set process-wide matcher and stack options, which have to be put back
 * to the defaults before an assertion can end the test.
 */
#include "lucore/luImageBodyAdapter.h"
#include "lucore/luImageFile.h"
#include "lucore/luImageMatcher.h"
#include "lucore/luStackMethod.h"
#include "registration/luContrast.h"
#include "registration/luPhaseAlign.h"
#include "synthetic.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

// Width and height differ, so an exchange of x and y cannot go unnoticed. The frame centre is
// (128, 100).
constexpr int W = 256, H = 200;

/// A planet: a limb-darkened disc of radius 60 with bands and spots,
/// centred at (cx, cy), sampled 4 x 4 per pixel, with Gaussian noise.
std::vector<std::uint32_t> planet(double cx, double cy, unsigned seed) {
    // The same seed gives the same noise. Tests use this to rebuild a written frame exactly, and
    // give the frames to be aligned different seeds so that the disc, not shared noise, has to
    // carry the match.
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 20.0);
    std::vector<std::uint32_t> px(std::size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double v = 0.0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    // Samples lie at 0.125, 0.375, 0.625 and 0.875 within the pixel, so pixel x
                    // covers x to x + 1 and its centre is x + 0.5. centroid() has to use the same
                    // convention.
                    const double u = x + (sx + 0.5) / 4 - cx, w = y + (sy + 0.5) / 4 - cy;
                    const double r2 = (u * u + w * w) / (60.0 * 60.0);
                    // Samples off the disc add nothing but still count in the division by 16, so a
                    // pixel half covered gets half the light. That lets the edge move smoothly
                    // with sub-pixel shifts.
                    if (r2 >= 1.0)
                        continue;
                    // Falls from 1.0 at the centre to 0.4 at the edge: r2 = 0.75 gives 0.4 + 0.6 *
                    // 0.5 = 0.7.
                    const double limb = 0.4 + 0.6 * std::sqrt(1.0 - r2);
                    const double bands = 1.0 + 0.25 * std::sin(w * 0.21) * std::cos(u * 0.05);
                    const double spot =
                        1.0 - 0.5 * std::exp(-((u - 18) * (u - 18) + (w + 9) * (w + 9)) / 40.0);
                    v += 30000.0 * limb * bands * spot / 16.0;
                }
            // The sky of 500 is 25 sigma above zero, and the disc cannot exceed 30000 * 1.25 + 500
            // = 38000, so clamping does not distort the noise in practice.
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
    // Zero, sub-pixel and large shifts in both directions. Even the last keeps the disc in the
    // frame: its centre goes to (145.5, 79.75), with a radius of 60.
    const std::pair<double, double> shifts[] = {
        {0.0, 0.0}, {0.3, -0.7}, {0.05, 0.45}, {5.25, 3.6}, {-12.4, 7.05}, {17.5, -20.25},
    };
    unsigned seed = 2;
    for (const auto& [sx, sy] : shifts) {
        const std::vector<std::uint32_t> frame = planet(cx + sx, cy + sy, seed++);
        // Start values far from the expected shifts, so a call that returns true without setting
        // them fails below.
        double dx = 99, dy = 99;
        ASSERT_TRUE(phase.shift(frame.data(), W, H, dx, dy));
        // The result is the displacement of the frame's disc from the reference's: a disc moved
        // right gives a positive dx.
        EXPECT_NEAR(dx, sx, 0.05) << sx << ", " << sy;
        EXPECT_NEAR(dy, sy, 0.05) << sx << ", " << sy;
    }
}

TEST(PhaseAlign, SignedFramesWithTheSkyBelowZeroArePlaced) {
    // The planet less its sky (500): noise about 0, the disc above, as two's complement.
    auto below_zero = [](std::vector<std::uint32_t> px) {
        // A sky pixel of 480 becomes -20, stored as 4294967276. The vector is taken by value, so
        // the caller's pixels stay as they are.
        for (std::uint32_t& v : px)
            v = std::uint32_t(std::int32_t(v) - 500);
        return px;
    };
    const double cx = 0.5 * W, cy = 0.5 * H;
    const std::vector<std::uint32_t> ref = below_zero(planet(cx, cy, 1));
    // The last argument has the pixels read as signed. It is given here and again to shift(),
    // since an unsigned reading would make the negative sky far brighter than the disc.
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
    // A usable reference still has to refuse a frame without structure. The size case below passes
    // one row fewer than the buffer holds, so it stays within the allocation.
    EXPECT_FALSE(phase.shift(flat.data(), W, H, dx, dy));
    EXPECT_FALSE(phase.shift(ref.data(), W, H - 1, dx, dy));
    EXPECT_FALSE(phase.shift(nullptr, W, H, dx, dy));
}

/// The disc's centroid above the sky, in pixel-centre coordinates.
std::pair<double, double> centroid(const std::vector<std::uint32_t>& px) {
    double s = 0, sx = 0, sy = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Taking off 3000 brings the sky of about 500 to zero; otherwise its many pixels would
            // pull the centroid towards the middle of the frame. If nothing exceeds 3000 the
            // result is 0 / 0, a NaN, which fails EXPECT_NEAR. That is how the zero frame from
            // stack_pixels() shows up.
            const double v = std::max(0.0, double(px[std::size_t(y) * W + x]) - 3000.0);
            s += v;
            sx += v * (x + 0.5);
            sy += v * (y + 0.5);
        }
    return {sx / s, sy / s};
}

/// The W x H pixels of a stack; a flat frame when it cannot be read.
std::vector<std::uint32_t> stack_pixels(const std::string& path) {
    std::unique_ptr<luImageFile> out(luImageFile::open(path));
    luImageBodyAdapter adapter(out.get());
    // The buffer is asked for only when the file opened, so a null mono also covers a null out and
    // the size test below can use out.
    const std::uint32_t* mono = out ? adapter.mono_buffer() : nullptr;
    if (!mono || out->xdim() != W || out->ydim() != H)
        return std::vector<std::uint32_t>(std::size_t(W) * H, 0);
    return {mono, mono + std::size_t(W) * H};
}

TEST(PhaseAlign, DiscsTheStarMatcherRejectsStackOnTheReference) {
    lutest::TempDir dir;
    const double cx = 0.5 * W, cy = 0.5 * H;
    std::list<std::string> files;
    // The unshifted disc comes first and serves as the reference.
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
        // A run with the default stack options shows that star matching cannot place these discs,
        // so success in the second run is owed to the planetary mode. It writes to another file,
        // which keeps disc.fit the product of the second run alone.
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
    // The same results list is passed again. Entries left from the first run would still be marked
    // as rejected and fail the loop below.
    const bool ok = matcher.align_stack_images(dir.file("disc.fit"), files, results);
    // Restored before ASSERT_TRUE(ok), which would leave the test early and pass the planetary
    // mode on to later tests.
    lu_set_stack_method_options(luStackMethodOptions());
    luImageMatcher::set_matcher_options(luImageMatcher::MatcherOptions());
    ASSERT_TRUE(ok);
    for (const auto& r : results)
        EXPECT_TRUE(r.second) << r.first;

    // Seed 1 rebuilds the reference file's pixels. Unaligned, the mean of the four shifts would
    // put the centroid about (1.5, 2.9) pixels away.
    const auto [x, y] = centroid(stack_pixels(dir.file("disc.fit")));
    const auto [rx, ry] = centroid(planet(cx, cy, 1));
    EXPECT_NEAR(x, rx, 0.05);
    EXPECT_NEAR(y, ry, 0.05);
    // The third disc was drawn at (-6.7, 4.25), so the move back to the reference has the opposite
    // signs.
    const std::string log = lutest::read_file(dir.file("disc.fit.txt"));
    // The log gives the frame-to-reference offsets, as for stars.
    EXPECT_NE(log.find("    6.700    -4.250"), std::string::npos) << log;
}

/// The pixels blurred by a square mean of side 2r + 1 (rows and columns
/// apart, the borders repeated).
std::vector<std::uint32_t> blurred(const std::vector<std::uint32_t>& px, int r) {
    std::vector<double> a(px.begin(), px.end()), b(a.size());
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                double sum = 0;
                for (int d = -r; d <= r; ++d) {
                    // The coordinate along the axis of this pass, held inside the frame: with r =
                    // 2 at x = 0 the samples are 0, 0, 0, 1, 2. The divisor therefore stays 2r + 1
                    // at the borders.
                    const int u = std::clamp(pass == 0 ? x + d : y + d, 0, (pass == 0 ? W : H) - 1);
                    sum += pass == 0 ? a[std::size_t(y) * W + u] : a[std::size_t(u) * W + x];
                }
                b[std::size_t(y) * W + x] = sum / (2 * r + 1);
            }
        // The second pass has to read the result of the first. After two swaps the final image is
        // in a.
        std::swap(a, b);
    }
    std::vector<std::uint32_t> out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        out[i] = std::uint32_t(std::lround(a[i]));
    return out;
}

TEST(PhaseAlign, TheBestReferenceIsTheSharpestFrame) {
    lutest::TempDir dir;
    const double cx = 0.5 * W, cy = 0.5 * H;
    struct Frame {
        double dx, dy;
        int blur;
    };
    // The unblurred frame is third, so simply taking the first file as the reference fails the
    // test.
    const Frame frames[] = {{0, 0, 3}, {2.5, -1.5, 2}, {-4.25, 3.5, 0}, {6.0, 2.0, 1}};
    std::list<std::string> files;
    std::vector<double> contrast;
    unsigned seed = 1;
    for (const Frame& f : frames) {
        const auto px = blurred(planet(cx + f.dx, cy + f.dy, seed), f.blur);
        contrast.push_back(lu_contrast(px.data(), W, H));
        files.push_back(dir.file("disc" + std::to_string(seed++) + ".fit"));
        ASSERT_TRUE(regtest::write_fits({W, H, px}, files.back()));
    }
    // Contrast has to fall strictly as the blur radius grows from 0 to 3, which leaves the choice
    // below one clear winner, at zero-based index 2.
    EXPECT_GT(contrast[2], contrast[3]);
    EXPECT_GT(contrast[3], contrast[1]);
    EXPECT_GT(contrast[1], contrast[0]);
    EXPECT_EQ(lu_sharpest_frame(files, false, nullptr), 2);

    luImageMatcher::MatcherOptions o(false, false, true, true);
    o.set_save_normalised(false);
    o.set_bitpix(bitpix_int32);
    luImageMatcher::set_matcher_options(o);
    luStackMethodOptions m;
    m.align = luAlignMode::planetary;
    m.reference = luReferenceChoice::best;
    m.method = luStackMethod::mean;
    lu_set_stack_method_options(m);
    luImageMatcher::result_list results;
    luImageMatcher matcher(nullptr);
    const bool ok = matcher.align_stack_images(dir.file("disc.fit"), files, results);
    lu_set_stack_method_options(luStackMethodOptions());
    luImageMatcher::set_matcher_options(luImageMatcher::MatcherOptions());
    ASSERT_TRUE(ok);
    ASSERT_EQ(results.size(), 4u);
    // The chosen reference is reported first, ahead of the files listed before it.
    EXPECT_EQ(results.front().first, *std::next(files.begin(), 2));
    const std::string log = lutest::read_file(dir.file("disc.fit.txt"));
    EXPECT_NE(log.find("0.000     0.000     0.000      0    0  disc3.fit"), std::string::npos)
        << log;

    const auto [x, y] = centroid(stack_pixels(dir.file("disc.fit")));
    // Position and seed of the third file, whose blur is 0, so these are its exact pixels. The
    // stack has to lie on that disc, not on the frame centre.
    const auto [rx, ry] = centroid(planet(cx - 4.25, cy + 3.5, 3));
    EXPECT_NEAR(x, rx, 0.05);
    EXPECT_NEAR(y, ry, 0.05);
}

} // namespace
