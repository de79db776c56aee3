/*
 * Checks star detection on small synthetic images: how the threshold is derived, how pixels above
 * it gather into stars, and in what order the stars are handed out. Several tests build an Image,
 * construct a luStarMap on its view, which fixes the limit from the pixels of that moment, and
 * only then write pixels at chosen heights above that limit before calling FindStars. View and
 * Image share one pixel buffer, so detection sees those later writes. The last test compares
 * complete results with a literal recursive reference.
 */
#include "literal_starmap.h"
#include "lucore/luStarMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <list>
#include <random>
#include <set>
#include <vector>

namespace {

using Star = luStarMap::luStar;

// Row-major pixels. A view points into px, so the Image must outlive it and px must not be resized
// while it is in use.
struct Image {
    int w, h;
    std::vector<std::uint32_t> px;
    Image(int w_, int h_, std::uint32_t v) : w(w_), h(h_), px(std::size_t(w_) * h_, v) {}
    std::uint32_t& at(int x, int y) { return px[std::size_t(y) * w + x]; }
    luStarMap::image2d view() { return luStarMap::image2d(px.data(), w, h); }
};

/// Runs detection on an image and returns the stars in key order.
std::vector<Star> detect(Image& img) {
    // The map is given the view's address, so the view has to live as long as the map; the stars
    // are copied out before both go.
    auto view = img.view();
    luStarMap map(&view);
    map.FindStars();
    std::vector<Star> out;
    for (auto it = map.begin_star(); it != map.end_star(); ++it)
        out.push_back(it->second);
    return out;
}

// The maximum is pulled in to 12 percent of its distance from the average, and the limit sits 20
// percent up that shortened range: 1000 - 160 = 840 gives 100, hence 260, then 160 + 20 = 180.
TEST(StarMap, StatisticsAndThreshold) {
    Image img(4, 2, 0);
    img.px = {10, 20, 30, 40, 50, 60, 70, 1000};
    auto view = img.view();
    std::uint32_t min = 0, avg = 0, max = 0;
    view.MinMaxAve(min, avg, max);
    EXPECT_EQ(min, 10u);
    EXPECT_EQ(avg, 160u);                             // 1280 / 8
    EXPECT_EQ(max, 160u + std::uint32_t(0.12 * 840)); // damped: 260
    luStarMap map(&view);
    EXPECT_EQ(map.get_max(), 260u);
    EXPECT_EQ(map.limit(), std::uint32_t(160 + 100 * 0.2)); // 180

    luStarMap::set_limit_percent(50);
    EXPECT_EQ(map.limit(), 180u) << "existing limits change only on recompute_limit";
    map.recompute_limit();
    EXPECT_EQ(map.limit(), 210u); // trunc(160 + 0.06 * 840) = 210
    // The percentage is static and outlives this test, so the 20 that produced the first limit
    // above is put back for the tests that follow.
    luStarMap::set_limit_percent(20);
}

// With no spread the limit equals the average, 777, and a pixel has to exceed the limit, not just
// reach it, to start a star.
TEST(StarMap, AllPixelsEqualGiveNoStars) {
    Image img(64, 48, 777);
    auto view = img.view();
    luStarMap map(&view);
    EXPECT_EQ(map.limit(), map.get_average());
    EXPECT_EQ(map.FindStars(), 0);
}

TEST(StarMap, SingleBrightPixelIsOneStarOfMagTen) {
    Image img(20, 20, 100);
    img.at(7, 9) = 5000;
    auto view = img.view();
    luStarMap map(&view);
    // The limit was fixed by the constructor while this pixel was 5000. Lowering it now to limit +
    // 10 leaves the limit alone, and the magnitude comes out as the excess over it, 10.
    img.at(7, 9) = map.limit() + 10;
    ASSERT_EQ(map.FindStars(), 1);
    const Star& s = map.begin_star()->second;
    EXPECT_EQ(s.x(), 7.0);
    EXPECT_EQ(s.y(), 9.0);
    EXPECT_EQ(s.mag(), 10u);
    EXPECT_EQ(map.begin_star()->first, 7 + 9 * 20);
    EXPECT_TRUE(map.find_star(7, 9) == map.end_star()) << "no image after FindStars";
    EXPECT_EQ(map.FindStars(), 0) << "a second call has no image";
}

// Each pixel weighs in with its excess over the limit, 50 + 20 + 60 + 30 = 160, which puts the
// centroid at (6.25, 5.1875). The corner pixel stays far above the limit but yields no star of its
// own, hence the count of one.
TEST(StarMap, TouchingPeaksMergeIntoTheFirst) {
    Image img(20, 20, 100);
    img.at(0, 0) = 3000; // lifts the threshold above the background
    auto view = img.view();
    luStarMap map(&view);
    const std::uint32_t L = map.limit();
    img.at(5, 5) = L + 50;
    img.at(6, 5) = L + 20;
    img.at(7, 5) = L + 60;
    img.at(7, 6) = L + 30;
    ASSERT_EQ(map.FindStars(), 1);
    const Star& s = map.begin_star()->second;
    EXPECT_NEAR(s.x(), (50 * 5 + 20 * 6 + 60 * 7 + 30 * 7) / 160.0, 1e-12);
    EXPECT_NEAR(s.y(), (50 * 5 + 20 * 5 + 60 * 5 + 30 * 6) / 160.0, 1e-12);
    EXPECT_EQ(s.mag(), 160u);
}

TEST(StarMap, BlobsOfMoreThanThousandPaintedPixelsAreDropped) {
    // A diagonal line of n pixels paints 5n + 4 pixels with its rim: 999 for
    // 199, 1004 for 200 (shallow enough for the 249-level painting bound).
    for (const auto& [length, kept] : {std::pair{199, true}, std::pair{200, false}}) {
        // The painted count is a union of 3 x 3 blocks: 9 for the first pixel and 5 more for each
        // further diagonal step, so 9 + 5 * 198 = 999.
        Image img(300, 300, 100);
        for (int i = 0; i < length; ++i)
            img.at(50 + i, 40 + i) = 5000;
        const auto stars = detect(img);
        ASSERT_EQ(stars.size(), kept ? 1u : 0u) << length;
        if (kept) {
            EXPECT_NEAR(stars[0].x(), 50 + (length - 1) / 2.0, 1e-9);
        }
    }
}

TEST(StarMap, DeepBlobsArePaintedToTheDepthBoundOnly) {
    // A solid square is deeper than 249 painting levels: what the first star
    // leaves unpainted is claimed by later peaks of the plateau.
    Image img(100, 100, 100);
    // The square is 29 pixels wide, 31 with its rim, so it covers 961 pixels at most and is not
    // dropped for its size.
    for (int y = 30; y < 59; ++y)
        for (int x = 30; x < 59; ++x)
            img.at(x, y) = 5000;
    EXPECT_EQ(detect(img).size(), 4u);
}

// Peaks are not started from the outermost row or column. The pixel at (5, 0) still counts because
// the climb from (6, 1) leads to it, while the pair in column 0 has no inner neighbour above the
// limit and is lost.
TEST(StarMap, BorderPeaks) {
    Image img(20, 20, 100);
    img.at(10, 10) = 4000;
    auto view = img.view();
    luStarMap map(&view);
    const std::uint32_t L = map.limit();
    img.at(5, 0) = L + 100; // peak in row 0, reached from (6, 1)
    img.at(6, 1) = L + 50;
    img.at(0, 15) = L + 80; // confined to column 0
    img.at(0, 16) = L + 40;
    map.FindStars();
    std::vector<std::pair<double, double>> found;
    for (auto it = map.begin_star(); it != map.end_star(); ++it)
        found.emplace_back(it->second.x(), it->second.y());
    ASSERT_EQ(found.size(), 2u); // the border star and the one at (10, 10)
    EXPECT_NEAR(found[0].first, (100 * 5 + 50 * 6) / 150.0, 1e-12);
    EXPECT_NEAR(found[0].second, 50 / 150.0, 1e-12);
    EXPECT_EQ(found[1], (std::pair<double, double>(10, 10)));
}

TEST(StarMap, BrightStarsAndSortedCopies) {
    Image img(40, 10, 100);
    img.at(20, 5) = 9000;
    auto view = img.view();
    luStarMap map(&view);
    const std::uint32_t L = map.limit();
    const int xs[] = {3, 8, 13, 18, 23, 28, 33};
    const std::uint32_t mags[] = {5, 40, 20, 40, 70, 10, 20};
    // This pixel only served to lift the limit; back at background level it does not appear as an
    // eighth star.
    img.at(20, 5) = 100;
    for (int i = 0; i < 7; ++i)
        img.at(xs[i], 2) = L + mags[i];
    ASSERT_EQ(map.FindStars(), 7);

    std::list<Star*> all;
    map.bright_stars(all, 0);
    std::vector<std::pair<double, std::uint32_t>> got;
    for (Star* s : all)
        got.emplace_back(s->x(), s->mag());
    // Equal magnitudes: the larger key first.
    const std::vector<std::pair<double, std::uint32_t>> want = {
        {23, 70}, {18, 40}, {8, 40}, {33, 20}, {13, 20}, {28, 10}, {3, 5}};
    EXPECT_EQ(got, want);

    std::list<Star*> three;
    map.bright_stars(three, 3);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three.back()->x(), 8.0);

    std::list<Star> sorted;
    // Exactly the reverse of bright_stars: faintest first, and the smaller key first among equal
    // magnitudes.
    map.copy_sorted_list(sorted);
    std::vector<double> order;
    for (const Star& s : sorted)
        order.push_back(s.x());
    EXPECT_EQ(order, (std::vector<double>{3, 28, 13, 33, 8, 18, 23}));
}

TEST(StarMap, StarArithmetic) {
    // The magnitude is truncated to 30 before it is used as a weight: adding b gives x = (30 * 2 +
    // 10 * 6) / 40 = 3 and y = (30 * 4 + 10 * 1) / 40 = 3.25.
    Star a(2, 4, 30.9);
    EXPECT_EQ(a.mag(), 30u);
    Star b(6, 1, 10);
    EXPECT_DOUBLE_EQ(a.distance(b), 5.0);
    EXPECT_TRUE(b < a);
    a.add(b);
    EXPECT_DOUBLE_EQ(a.x(), 3.0);
    EXPECT_DOUBLE_EQ(a.y(), 3.25);
    EXPECT_EQ(a.mag(), 40u);
    EXPECT_EQ(Star(0, 0, 1).xint(), 0);
    Star c(3, 3, 1);
    c.add(Star(4, 3, 1)); // x = 3.5 rounds up
    EXPECT_EQ(c.xint(), 4);
}

TEST(StarMap, NullImageIsAnEmptyPlaceholder) {
    luStarMap map(nullptr);
    EXPECT_EQ(map.FindStars(), 0);
    EXPECT_EQ(map.star_size(), 0u);
    EXPECT_TRUE(map.find_star(0, 0) == map.end_star());
}

/// Images where the production passes and the literal recursion must agree:
/// noise, blobs of every size, plateaus, ramps that make long climbs.
TEST(StarMap, SameStarsAsTheLiteralRecursion) {
    // The scenes capture this one generator by reference, so reordering them or the pixel loops
    // changes the images that follow.
    std::mt19937 rng(7);
    const std::vector<std::function<std::uint32_t(int, int)>> scenes = {
        [&](int, int) { return 100 + rng() % 50; },
        [&](int x, int y) { return (x / 7 + y / 5) % 3 == 0 ? 900 + rng() % 200 : 100u; },
        [&](int x, int y) { return std::uint32_t(100 + 3 * x + 2 * y + rng() % 4); },
        [&](int x, int y) {
            const double r = std::hypot(x - 40.0, y - 30.0);
            return std::uint32_t(100 + 5000 * std::exp(-r * r / 300.0) + rng() % 30);
        },
        [&](int x, int y) { return (x + y) % 2 ? 5000u : 100u + (x + y) / 2; },
    };
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        Image img(80, 60, 0);
        for (int y = 0; y < img.h; ++y)
            for (int x = 0; x < img.w; ++x)
                img.at(x, y) = scenes[i](x, y);
        auto view = img.view();
        luStarMap map(&view);
        // The reference takes the map's own limit, so a difference can only come from the
        // detection. Centroids are compared for exact equality, which means a changed order of
        // summation can already fail here.
        const auto want = regtest::LiteralStarMap(img.px.data(), img.w, img.h, map.limit()).run();
        map.FindStars();
        // Has to stop the test on a mismatch, since the loop below advances the iterator once per
        // expected star without checking for the end.
        ASSERT_EQ(map.star_size(), want.size()) << "scene " << i;
        auto it = map.begin_star();
        for (const auto& [key, s] : want) {
            EXPECT_EQ(it->first, key) << "scene " << i;
            EXPECT_EQ(it->second.x(), s.x()) << "scene " << i;
            EXPECT_EQ(it->second.y(), s.y()) << "scene " << i;
            EXPECT_EQ(it->second.mag(), s.mag()) << "scene " << i;
            ++it;
        }
    }
}

} // namespace
