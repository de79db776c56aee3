/*
 * Renders synthetic star fields under known transforms and checks that triangle matching either
 * recovers the transform or refuses the frame. Each test builds one reference matcher from an
 * untransformed render, then sends frames through register_frame, which detects stars, forms
 * triangles and matches them against the reference. The triangles come from the stars found just
 * before, so find_stars has to run ahead of find_triangles on both sides.
 */
#include "lucore/luImageMatcher.h"
#include "synthetic.h"

#include <gtest/gtest.h>

namespace {

constexpr int width = 1024, height = 768;

struct Geometry {
    double dx, dy, degrees, scale;
};

/// Matches a rendered frame against the reference as a run does (15 stars).
bool register_frame(luImageMatcher& ref, const regtest::Frame& frame, luTransform& t,
                    double& residual) {
    luImageMatcher matcher(nullptr);
    std::list<luStarMap::luStar*> stars;
    auto image = regtest::proxy(frame);
    matcher.find_stars(image.get(), stars, 15);
    matcher.find_triangles();
    // Starts far above the limit of 1.0 that the callers check, so a match that reports success
    // without setting the residual still fails the test.
    residual = 1.0e9;
    return ref.triangles()->match_triangles(*matcher.triangles(), t, residual);
}

TEST(Truth, RecoveredTransformsMapEveryPointWithinHalfAPixel) {
    const auto stars = regtest::catalogue(260, width, height, 60, 11);
    const auto reference = regtest::render(stars, width, height, luTransform());
    luImageMatcher ref(nullptr);
    std::list<luStarMap::luStar*> ref_stars;
    auto ref_image = regtest::proxy(reference);
    ref.find_stars(ref_image.get(), ref_stars, 15);
    ASSERT_TRUE(ref.find_triangles());

    const Geometry cases[] = {
        {40.0, -25.0, 0.0, 1.0},  {-33.3, 17.7, 0.0, 1.0},   {0.4, 0.3, 0.0, 1.0},
        {12.4, -8.9, 3.0, 1.0},   {-20.0, 30.0, -2.5, 1.0},  {-39.6, -39.2, 0.7, 1.0},
        {5.0, 5.0, 0.0, 1.02},    {-15.0, 10.0, 1.5, 0.985}, {38.0, -38.0, -3.0, 1.02},
        {-7.25, 22.5, 2.2, 0.98},
    };
    unsigned seed = 100;
    for (const Geometry& g : cases) {
        const luTransform truth =
            regtest::similarity(g.dx, g.dy, g.degrees, g.scale, width, height);
        // The seed rises with each case, from 101 to 110, so no two frames are rendered with the
        // same one, yet a failure repeats exactly.
        const auto frame = regtest::render(stars, width, height, truth, 1.3, 1000, 3, ++seed);
        luTransform found;
        double residual = 0;
        ASSERT_TRUE(register_frame(ref, frame, found, residual))
            << g.dx << " " << g.dy << " " << g.degrees << " " << g.scale << " residual "
            << residual;
        EXPECT_GE(residual, 0.0);
        EXPECT_LE(residual, 1.0);
        EXPECT_LT(regtest::max_grid_error(found, truth, width, height), 0.5)
            << g.dx << " " << g.dy << " " << g.degrees << " " << g.scale;
        // The recovered angle has the opposite sign to the rotation given to similarity, hence the
        // minus. At the corners, 640 pixels from the centre, 0.02 degrees moves a point by about
        // 0.22 pixels.
        EXPECT_NEAR(-found.angle() * 180 / M_PI, g.degrees, 0.02);
        EXPECT_NEAR(found.scale(), g.scale, 3e-4);
    }
}

TEST(Truth, FramesThatCannotMatchAreRejected) {
    const auto stars = regtest::catalogue(200, width, height, 40, 12);
    const auto reference = regtest::render(stars, width, height, luTransform());
    luImageMatcher ref(nullptr);
    std::list<luStarMap::luStar*> ref_stars;
    auto ref_image = regtest::proxy(reference);
    ref.find_stars(ref_image.get(), ref_stars, 15);
    ref.find_triangles();

    // Another part of the sky.
    const auto other = regtest::render(regtest::catalogue(200, width, height, 40, 99), width,
                                       height, luTransform());
    // The same field seen in a mirror (x -> width - 1 - x).
    const luTransform mirror(-1, 0, width - 1, 0, 1, 0);
    const auto mirrored = regtest::render(stars, width, height, mirror);
    for (const auto* frame : {&other, &mirrored}) {
        luTransform found;
        double residual = 0;
        EXPECT_FALSE(register_frame(ref, *frame, found, residual));
        // A refusal leaves a negative code in residual instead of a distance, so the starting
        // value of 0 would not pass here.
        EXPECT_TRUE(residual == -1.0 || residual == -2.0 || residual == -3.0) << residual;
    }
}

} // namespace
