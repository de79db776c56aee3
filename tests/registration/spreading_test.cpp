#include "plain_spread.h"
#include "registration/luStackAccumulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

/// Spreads one source pixel of value 1000 mapped by a shift onto a 20 x 10 grid.
std::vector<std::uint32_t> spread_one(double dx, double dy) {
    luStackAccumulator acc(20, 10);
    const std::uint32_t v = 1000;
    acc.add(&v, 1, 1, luTransform(1, 0, dx, 0, 1, dy), true, nullptr);
    auto sums = acc.release();
    return std::vector<std::uint32_t>(sums.get(), sums.get() + 200);
}

TEST(Spreading, SharesGoToTheFourNearestPixels) {
    struct Case {
        double X, Y; ///< where the source centre lands
        std::vector<std::tuple<int, int, std::uint32_t>> want;
    } cases[] = {
        {10.75, 5.5, {{10, 5, 750}, {11, 5, 250}}},
        {10.25, 5.5, {{10, 5, 750}, {9, 5, 250}}},
        {10.5, 5.5, {{10, 5, 1000}}},
        {10.75, 5.25, {{10, 5, 562}, {11, 5, 187}, {10, 4, 187}, {11, 4, 62}}},
        // The base-pixel rule clips the outer columns and rows.
        {0.75, 5.5, {{1, 5, 250}}},
        {19.25, 5.5, {{18, 5, 250}}},
        {10.5, 0.5, {{10, 0, 1000}}},
        {10.5, 9.5, {}},
        {-0.01, 5.5, {}},
        {20.0, 5.5, {}},
    };
    for (const Case& c : cases) {
        const auto sums = spread_one(c.X - 0.5, c.Y - 0.5);
        std::vector<std::uint32_t> want(200, 0);
        for (const auto& [x, y, v] : c.want)
            want[std::size_t(y) * 20 + x] = v;
        EXPECT_EQ(sums, want) << c.X << ", " << c.Y;
    }
}

TEST(Spreading, WholePixelShiftAndRunningMaximum) {
    const int w = 8, h = 5;
    std::vector<std::uint32_t> a(w * h), b(w * h);
    for (int i = 0; i < w * h; ++i) {
        a[i] = 100 + i;
        b[i] = 1000 + 7 * i;
    }
    luStackAccumulator acc(w, h);
    acc.add(a.data(), w, h, luTransform(), true, nullptr);
    std::vector<std::uint32_t> aligned(w * h, 0);
    acc.add(b.data(), w, h, luTransform(1, 0, -3, 0, 1, 0), true, aligned.data());
    std::uint32_t top = 0;
    auto sums = acc.release();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool kept = x < w - 1 && y < h - 1;
            const std::uint32_t moved = kept && x + 3 < w ? b[y * w + x + 3] : 0;
            EXPECT_EQ(aligned[y * w + x], moved) << x << "," << y;
            EXPECT_EQ(sums[y * w + x], (kept ? a[y * w + x] : 0) + moved) << x << "," << y;
            top = std::max(top, sums[y * w + x]);
        }
    EXPECT_EQ(acc.max(), top);
}

} // namespace

namespace {

std::vector<std::uint32_t> noise(std::size_t n, int shift) {
    std::vector<std::uint32_t> src(n);
    std::uint32_t seed = 12345;
    for (auto& v : src)
        v = (seed = seed * 1664525u + 1013904223u) >> shift;
    return src;
}

luTransform similarity(double degrees, double scale, double dx, double dy) {
    const double a = degrees * M_PI / 180;
    return luTransform(scale * std::cos(a), -scale * std::sin(a), dx, scale * std::sin(a),
                       scale * std::cos(a), dy);
}

// Frames large enough to be spread by several threads, through transforms
// that walk the target rows and columns forwards, backwards, several source
// pixels to one target and one to several, and along the grid's axes.
TEST(Spreading, LargeFramesGiveThePlainLoopsSumsWhateverTheTransform) {
    const int w = 1100, h = 1000, M = 1050, N = 980;
    const std::vector<std::uint32_t> src = noise(std::size_t(w) * h, 16);
    const luTransform cases[] = {
        similarity(2.5, 1.01, -12.3, 7.7),    similarity(180, 1, M + 20.25, N + 10.5),
        similarity(-1.3, 0.6, 200.4, 150.1),  similarity(0.7, 1.7, -300.2, -200.6),
        similarity(90, 1, M + 3.3, -40.2),    luTransform(1, -1e-13, 0.5, 1e-13, 1, 0.0),
        luTransform(1, 0, -25.0, 0, 1, 13.0),
    };
    for (const luTransform& t : cases) {
        luStackAccumulator acc(M, N);
        std::vector<std::uint32_t> aligned(std::size_t(M) * N, 0);
        acc.add(src.data(), w, h, t, true, aligned.data());
        acc.add(src.data(), w, h, luTransform(), true, nullptr);
        std::uint32_t A = 0, unused = 0;
        std::vector<std::uint32_t> alone(std::size_t(M) * N, 0), want(std::size_t(M) * N, 0);
        regtest::plain_loop(src, w, h, t, M, N, alone, unused);
        EXPECT_EQ(aligned, alone) << t.a() << " " << t.b() << " " << t.c();
        regtest::plain_loop(src, w, h, t, M, N, want, A);
        regtest::plain_loop(src, w, h, luTransform(), M, N, want, A);
        auto sums = acc.release();
        EXPECT_TRUE(std::equal(want.begin(), want.end(), sums.get())) << t.a() << " " << t.c();
        EXPECT_EQ(acc.max(), A);
    }
}

// Once a frame could make a sum wrap around, the frames go one thread in row
// order, and the largest sum is the largest one seen on the way, not the
// largest after wrapping.
TEST(Spreading, FramesThatMayWrapKeepTheLargestSumSeen) {
    const int w = 1100, h = 1000, M = 1050, N = 980;
    const std::vector<std::uint32_t> low = noise(std::size_t(w) * h, 16);
    // Every sum of the grid's inner part passes 2^32 with the third of these.
    const std::vector<std::uint32_t> high(std::size_t(w) * h, 0x60000000u);
    const std::pair<const std::vector<std::uint32_t>*, luTransform> frames[] = {
        {&low, similarity(2.5, 1.01, -12.3, 7.7)},
        {&high, similarity(-0.4, 1, 3.2, -4.9)},
        {&high, luTransform()},
        {&high, similarity(1.1, 1, -6.6, 2.1)},
        {&low, luTransform()},
    };
    luStackAccumulator acc(M, N);
    std::vector<std::uint32_t> want(std::size_t(M) * N, 0);
    std::uint32_t A = 0;
    for (const auto& [src, t] : frames) {
        acc.add(src->data(), w, h, t, true, nullptr);
        regtest::plain_loop(*src, w, h, t, M, N, want, A);
    }
    auto sums = acc.release();
    EXPECT_TRUE(std::equal(want.begin(), want.end(), sums.get()));
    EXPECT_EQ(acc.max(), A);
    EXPECT_GT(A, *std::max_element(want.begin(), want.end())) << "no sum wrapped around";
}

} // namespace
