#include "registration/luStackAccumulator.h"

#include <gtest/gtest.h>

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
