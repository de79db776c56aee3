/*
 * Tests the path from triangles to a fitted transform. The first tests cover the normalised shape
 * of a triangle and the order of its stars, the next the sign conventions of luTransform. The
 * Match tests then either run rendered frames through Maps, which finds stars and triangles for a
 * reference and a frame before matching them, or call the fitting steps directly with hand-made
 * star pairs. In each pair the reference star comes first, and the fitted transform leads from the
 * second star to the first.
 */
#include "lucore/luImageMatcher.h"
#include "lucore/luTriangleMap.h"
#include "synthetic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using Star = luStarMap::luStar;
using Triangle = luTriangleMap::luTriangle;
using Pairs = luTriangleMap::pair_list;

/// Restores the process-wide transform options after a test.
struct OptionsGuard {
    // Read when the guard is constructed, so the guard must be declared before the options are
    // changed. The destructor also restores them when an ASSERT leaves the test early.
    luTriangleMap::TransformOptions saved = luTriangleMap::transform_options();
    ~OptionsGuard() { luTriangleMap::set_transform_options(saved); }
};

// The shape is the middle and the shortest side over the longest, here 4/5 and 3/5. Star 1 is the
// other end of the longest side and star 2 is where the two shorter sides meet. An index outside 0
// to 2 gives null.
TEST(Triangle, ThreeFourFiveInAnyOrder) {
    Star a(0, 0, 1), b(4, 0, 1), c(0, 3, 1);
    std::array<Star*, 3> v = {&a, &b, &c};
    // next_permutation stops after the last ordering, so all six are visited only when starting
    // from the sorted one.
    std::sort(v.begin(), v.end());
    do {
        Triangle t(v[0], v[1], v[2]);
        EXPECT_DOUBLE_EQ(t.xt(), 0.8);
        EXPECT_DOUBLE_EQ(t.yt(), 0.6);
        EXPECT_FALSE(t.is_valid());
        EXPECT_EQ(t.star(0), &c); // longest (5) meets shortest (3)
        EXPECT_EQ(t.star(1), &b);
        EXPECT_EQ(t.star(2), &a);
        EXPECT_EQ(t.star(3), nullptr);
        EXPECT_EQ(t.star(-1), nullptr);
    } while (std::next_permutation(v.begin(), v.end()));
}

TEST(Triangle, NearlyEquilateralIsValid) {
    // Sides 10, 5 and 9.5 (scaled by 1000 to sit on the integer grid).
    const double qx = (25.0 - 90.25 + 100.0) / 20.0;
    Star p0(0, 0, 1), p1(10000, 0, 1);
    // Placed by the law of cosines, 5 from p0 and 9.5 from p1, at about (1738, 4688) after
    // scaling. The rounding to integers is why the ratios are checked to 1e-4 only.
    Star q(int(std::round(qx * 1000)), int(std::round(std::sqrt(25.0 - qx * qx) * 1000)), 1);
    Triangle t(&p1, &q, &p0);
    EXPECT_NEAR(t.xt(), 0.95, 1e-4);
    EXPECT_NEAR(t.yt(), 0.5, 1e-4);
    EXPECT_TRUE(t.is_valid());
    EXPECT_EQ(t.star(0), &p0); // where the 10 and 5 sides meet
    EXPECT_EQ(t.star(1), &p1);
    EXPECT_EQ(t.star(2), &q);
    // Equality asks for the same three stars in whatever order; the second triangle has q twice
    // and lacks p1.
    EXPECT_TRUE(t.equals(Triangle(&q, &p0, &p1)));
    EXPECT_FALSE(t.equals(Triangle(&q, &p0, &q)));
}

// When two sides are equal, the order of the stars cannot be told from the lengths. The shape
// becomes (-1, -1) and star() returns null even for index 0. The coincident pair a and d falls
// under this too, as both are 10 away from b.
TEST(Triangle, EqualSidesAndCoincidentStarsAreDegenerate) {
    Star a(0, 0, 1), b(10, 0, 1), c(5, 9, 1), d(0, 0, 1);
    for (const Triangle& t : {Triangle(&a, &b, &c), Triangle(&c, &a, &b), Triangle(&a, &d, &b)}) {
        EXPECT_EQ(t.xt(), -1.0);
        EXPECT_EQ(t.yt(), -1.0);
        EXPECT_FALSE(t.is_valid());
        EXPECT_EQ(t.star(0), nullptr);
    }
}

TEST(Transform, Accessors) {
    const luTransform id;
    EXPECT_EQ(id.x(3, 4), 3.0);
    EXPECT_EQ(id.y(3, 4), 4.0);
    EXPECT_EQ(id.angle(), 0.0);
    EXPECT_EQ(id.scale(), 1.0);
    const double t = 10 * M_PI / 180;
    const luTransform r(1.02 * std::cos(t), -1.02 * std::sin(t), 7, 1.02 * std::sin(t),
                        1.02 * std::cos(t), -2);
    // angle() has the opposite sign to the rotation in the matrix: a matrix turning by +10 degrees
    // reports -10.
    EXPECT_NEAR(r.angle(), -t, 1e-12);
    EXPECT_NEAR(r.scale(), 1.02, 1e-12);
    EXPECT_EQ(r.xoff(), 7.0);
    EXPECT_EQ(r.yoff(), -2.0);
}

/// Star maps made from rendered frames, through the matcher as the run uses it.
struct Maps {
    luImageMatcher ref{nullptr}, frame{nullptr};
    std::list<Star*> ref_stars, frame_stars;

    // Stars must be found before triangles on each side. The two proxies end with this
    // constructor, so the later match works from the stars and triangles alone.
    Maps(const regtest::Frame& a, const regtest::Frame& b, int n = 15) {
        auto fa = regtest::proxy(a), fb = regtest::proxy(b);
        ref.find_stars(fa.get(), ref_stars, n);
        ref.find_triangles();
        frame.find_stars(fb.get(), frame_stars, n);
        frame.find_triangles();
    }
    bool match(luTransform& t, double& residual) {
        // The reference is the object called and the frame the argument, so t maps frame positions
        // to reference positions.
        return ref.triangles()->match_triangles(*frame.triangles(), t, residual);
    }
};

/// Copies a frame moved by whole pixels: out(x + dx, y + dy) = in(x, y).
regtest::Frame moved(const regtest::Frame& in, int dx, int dy) {
    // Uncovered pixels get 1000, the default background of render, and so look like empty sky. For
    // a shift of (5, -3) in a 400 x 300 frame these are columns 0 to 4 and rows 297 to 299.
    regtest::Frame out{in.width, in.height, std::vector<std::uint32_t>(in.pixels.size(), 1000)};
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            const int tx = x + dx, ty = y + dy;
            if (tx >= 0 && ty >= 0 && tx < in.width && ty < in.height)
                out.pixels[std::size_t(ty) * in.width + tx] =
                    in.pixels[std::size_t(y) * in.width + x];
        }
    return out;
}

TEST(Match, WholePixelShiftGivesTheExactOffset) {
    const auto stars = regtest::catalogue(60, 400, 300, 0, 3);
    const auto a = regtest::render(stars, 400, 300, luTransform());
    Maps maps(a, moved(a, 5, -3));
    luTransform t;
    double residual = 1.0e9;
    ASSERT_TRUE(maps.match(t, residual));
    // acos of a cosine a rounding step below 1 leaves angles of about 1e-8.
    EXPECT_NEAR(t.a(), 1.0, 1e-9);
    EXPECT_NEAR(t.b(), 0.0, 1e-7);
    // The fit undoes the move, so the signs are reversed. An angle error of 1e-8 over 400 pixels
    // shifts a point by 4e-6, hence the looser tolerance for the offsets.
    EXPECT_NEAR(t.c(), -5.0, 1e-5);
    EXPECT_NEAR(t.d(), 0.0, 1e-7);
    EXPECT_NEAR(t.e(), 1.0, 1e-9);
    EXPECT_NEAR(t.f(), 3.0, 1e-5);
    EXPECT_NEAR(t.angle(), 0.0, 1e-7);
    EXPECT_NEAR(t.scale(), 1.0, 1e-9);
    EXPECT_GE(residual, 0.0);
    EXPECT_LT(residual, 1e-6);
}

TEST(Match, RotationAboutTheOrigin) {
    // this = R(+10 deg) other: the other map is this one turned by -10 deg.
    const auto stars = regtest::catalogue(80, 500, 500, 0, 4);
    const double t10 = 10 * M_PI / 180;
    const luTransform rot(std::cos(t10), -std::sin(t10), 0, std::sin(t10), std::cos(t10), 0);
    auto shifted = stars;
    for (auto& s : shifted) { // keep the field inside both frames
        // Reference positions end up in 200..450 by 100..350. Turned by -10 degrees they cover
        // about 214..504 by 20..310, still inside 600 x 600, so no star is lost at an edge of
        // either frame.
        s.x = s.x * 0.5 + 200;
        s.y = s.y * 0.5 + 100;
    }
    Maps maps(regtest::render(shifted, 600, 600, luTransform(), 1.3, 1000, 0),
              regtest::render(shifted, 600, 600, rot, 1.3, 1000, 0));
    luTransform t;
    double residual = 1.0e9;
    ASSERT_TRUE(maps.match(t, residual));
    EXPECT_NEAR(t.b(), -std::sin(t10), 2e-4);
    EXPECT_NEAR(t.d(), std::sin(t10), 2e-4);
    EXPECT_NEAR(t.angle() * 180 / M_PI, -10.0, 0.02);
    EXPECT_LT(regtest::max_grid_error(t, rot, 600, 600), 0.2);
}

TEST(Match, RotateOffGivesZeroOffDiagonal) {
    OptionsGuard guard;
    // The flags are translation, rotation and scale in that order. The pairs do disagree in
    // direction: the first segment rises at 6.3 degrees in a and 10.8 in b, so the zeros below
    // come from the option and not from the data.
    luTriangleMap::set_transform_options({true, false, true, 1.0});
    Star a1(10, 10, 1), a2(100, 20, 1), a3(40, 90, 1);
    Star b1(12, 8, 1), b2(101, 25, 1), b3(45, 88, 1);
    luTriangleMap map(nullptr);
    luTransform t;
    ASSERT_TRUE(map.compute_transformation({{&a1, &b1}, {&a2, &b2}, {&a3, &b3}}, t));
    EXPECT_EQ(t.b(), 0.0);
    EXPECT_EQ(t.d(), 0.0);
}

TEST(Match, OptionsForceTheirParts) {
    OptionsGuard guard;
    Star a1(10, 10, 1), a2(110, 10, 1), b1(0, 0, 1), b2(50, 0, 1);
    luTriangleMap map(nullptr);
    // The a stars are 100 apart and the b stars 50, so the free scale is 2. As b1 lies on the
    // origin, the shift is a1 itself, (10, 10), whatever the scale. The weight is 100 in all three
    // cases, the length of the a segment.
    struct Case {
        luTriangleMap::TransformOptions options;
        double scale, tx, ty;
    } cases[] = {
        {{true, true, true, 1.0}, 2.0, 10.0, 10.0},
        {{true, true, false, 1.0}, 1.0, 10.0, 10.0},
        {{false, true, true, 1.0}, 2.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        luTriangleMap::set_transform_options(c.options);
        double scale = 1, angle = 0, tx = 0, ty = 0, weight = 0;
        map.compute_trs({&a1, &b1}, {&a2, &b2}, scale, angle, tx, ty, weight);
        EXPECT_DOUBLE_EQ(scale, c.scale);
        EXPECT_DOUBLE_EQ(angle, 0.0);
        EXPECT_DOUBLE_EQ(tx, c.tx);
        EXPECT_DOUBLE_EQ(ty, c.ty);
        EXPECT_DOUBLE_EQ(weight, 100.0);
    }
}

TEST(Match, SignedAngleOfAPartialSolution) {
    // B turned by +90 deg about the origin gives A: A = R(+90) B.
    Star a1(0, 10, 1), a2(0, 20, 1), b1(10, 0, 1), b2(20, 0, 1);
    luTriangleMap map(nullptr);
    double scale = 1, angle = 0, tx = 0, ty = 0, weight = 0;
    map.compute_trs({&a1, &b1}, {&a2, &b2}, scale, angle, tx, ty, weight);
    // compute_trs reports the rotation with its true sign, unlike luTransform::angle(), which
    // would give the negative for the same turn.
    EXPECT_NEAR(angle, M_PI / 2, 1e-12);
    EXPECT_NEAR(tx, 0.0, 1e-9);
    EXPECT_NEAR(ty, 0.0, 1e-9);
}

TEST(Match, ResidualCodes) {
    luTriangleMap map(nullptr);
    luTransform t;
    double residual = 1.0e9;
    Pairs none;
    EXPECT_FALSE(map.iterate_transformation(none, t, residual));
    // A residual of -1 means there was nothing to fit; -2 below means that pairs were given but
    // all were rejected. The pair list is modified by the call and comes back empty in that case.
    EXPECT_EQ(residual, -1.0);

    // Four scrambled correspondences: the mean fit matches none of them.
    Star a[4] = {Star(0, 0, 1), Star(300, 0, 1), Star(0, 300, 1), Star(300, 300, 1)};
    Star b[4] = {Star(300, 300, 1), Star(0, 0, 1), Star(290, 10, 1), Star(5, 280, 1)};
    Pairs four;
    for (int i = 0; i < 4; ++i)
        four.emplace_back(&a[i], &b[i]);
    residual = 1.0e9;
    EXPECT_FALSE(map.iterate_transformation(four, t, residual));
    EXPECT_EQ(residual, -2.0);
    EXPECT_TRUE(four.empty());

    // A shared star makes a zero-length segment: it carries no weight and no NaN.
    Star s1(0, 0, 1), s2(100, 0, 1), s3(0, 100, 1);
    Star o1(5, 5, 1), o2(105, 5, 1), o3(5, 105, 1), o4(50, 50, 1);
    // s1 appears in two pairs, so the segment between those has length zero on the a side, and a
    // ratio or angle taken from it would be meaningless. The remaining segments still have to
    // produce a finite result.
    Pairs shared = {{&s1, &o1}, {&s1, &o4}, {&s2, &o2}, {&s3, &o3}};
    EXPECT_TRUE(map.compute_transformation(shared, t));
    EXPECT_TRUE(std::isfinite(t.c()));
}

TEST(Match, FewerThanThreeStarsGiveMinusOne) {
    regtest::Frame two{200, 200, std::vector<std::uint32_t>(200 * 200, 1000)};
    // Indexed as row * width + column, so the two stars sit at (50, 50) and (90, 120). Two stars
    // form no triangle, and the match ends with -1 before touching t.
    two.pixels[50 * 200 + 50] = 30000;
    two.pixels[120 * 200 + 90] = 30000;
    const auto many =
        regtest::render(regtest::catalogue(40, 200, 200, 0, 5), 200, 200, luTransform());
    Maps maps(many, two);
    EXPECT_EQ(maps.frame_stars.size(), 2u);
    EXPECT_EQ(maps.frame.triangles()->triangle_size(), 0u);
    luTransform t;
    double residual = 1.0e9;
    EXPECT_FALSE(maps.match(t, residual));
    EXPECT_EQ(residual, -1.0);
    EXPECT_EQ(t.a(), 1.0) << "no fit leaves the identity";
}

TEST(Match, GeneratedTrianglesAreUniqueAndValid) {
    const auto stars = regtest::catalogue(60, 400, 300, 0, 9);
    const auto a = regtest::render(stars, 400, 300, luTransform());
    Maps maps(a, a, 20);
    luTriangleMap* map = maps.ref.triangles();
    ASSERT_GT(map->triangle_size(), 0u);
    // Twenty stars allow at most 20 * 19 * 18 / 6 = 1140 triangles.
    EXPECT_LE(map->triangle_size(), 1140u);
    std::set<std::array<Star*, 3>> seen;
    int walked = 0;
    // Rewinds the map's internal cursor. triangle_next returns null at the end and keeps doing so
    // until the next rewind.
    map->triangle_start();
    while (Triangle* t = map->triangle_next()) {
        ++walked;
        EXPECT_TRUE(t->is_valid());
        std::array<Star*, 3> v = {t->star(0), t->star(1), t->star(2)};
        // Sorted so that the same three stars listed in another order would count as a repeat in
        // the set.
        std::sort(v.begin(), v.end());
        EXPECT_TRUE(seen.insert(v).second) << "each triangle once";
    }
    EXPECT_EQ(walked, int(map->triangle_size()));
    EXPECT_EQ(map->triangle_next(), nullptr);
}

} // namespace
