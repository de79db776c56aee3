/*
 * Pins down the integer arithmetic on calibration buffers: clipped subtraction, truncating
 * scaling, flat division, and the finding, repairing and growing of hot-pixel sets. Pixels are
 * 32-bit unsigned, but a flat-divided value is stored only while it stays below 65536. Repair and
 * growth step through plain indices, so the end of one row borders the start of the next. Small
 * cases have results worked out by hand, and a large buffer is compared with a simple loop that
 * applies the same rules.
 */
#include "calibration/luCalibrationMath.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using lu_cal::HotSet;

// Builds a set over n pixels. Members must be distinct and below n: the index is not checked, and
// count is taken from the list, not from the mask.
HotSet hot_at(std::size_t n, std::initializer_list<std::size_t> members) {
    HotSet h;
    h.mask.assign(n, 0);
    for (std::size_t i : members)
        h.mask[i] = 1;
    h.count = members.size();
    return h;
}

TEST(CalibrationMath, BufferOperations) {
    std::vector<std::uint32_t> a{100, 5, 4000000000u, 7};
    const std::vector<std::uint32_t> b{101, 3, 500000000u, 7};
    // 100 - 101 stops at 0 instead of wrapping, so the addition afterwards gives 101 and not the
    // original 100.
    lu_cal::subtract(a.data(), b.data(), a.size());
    EXPECT_EQ(a, (std::vector<std::uint32_t>{0, 2, 3500000000u, 0}));
    lu_cal::add(a.data(), b.data(), a.size());
    EXPECT_EQ(a, (std::vector<std::uint32_t>{101, 5, 4000000000u, 7}));
    std::vector<std::uint32_t> sums{304, 303, 0, 65535u * 40};
    // 1.0 / 3.0 is slightly below a third, yet 303 must still give 101 and not 100.
    lu_cal::scale(sums.data(), sums.size(), 1.0 / 3.0);
    EXPECT_EQ(sums, (std::vector<std::uint32_t>{101, 101, 0, 873800}));
    const std::vector<std::uint32_t> m{1, 2, 2};
    EXPECT_EQ(lu_cal::image_mean(m.data(), m.size()), 1u);
}

TEST(CalibrationMath, FlatDivisionKeepsOverflowAndZeroFlat) {
    // 1200 - 200 bias - 300 dark = 700; flat 20000 with mean 25000 gives 875.
    std::vector<std::uint32_t> u{700, 700, 60000, 700};
    const std::vector<std::uint32_t> flat{20000, 0, 20000, 25000};
    // 60000 * 25000 / 20000 = 75000 does not fit in 16 bits, so the pixel keeps its value; a flat
    // of 0 also leaves its pixel alone.
    lu_cal::calibrate_pixels(u.data(), nullptr, flat.data(), u.size(), 25000);
    EXPECT_EQ(u, (std::vector<std::uint32_t>{875, 700, 60000, 700}));
    std::vector<std::uint32_t> v{52428, 52429};
    const std::vector<std::uint32_t> f{40000, 40000};
    lu_cal::calibrate_pixels(v.data(), nullptr, f.data(), v.size(), 50000); // 65535.0, 65536.25
    EXPECT_EQ(v, (std::vector<std::uint32_t>{65535, 52429}));
    // A flat mean of 0 skips the division; applying it would turn the pixels to 0.
    lu_cal::calibrate_pixels(v.data(), nullptr, f.data(), v.size(), 0);
    EXPECT_EQ(v, (std::vector<std::uint32_t>{65535, 52429}));
}

TEST(CalibrationMath, HotLevels) {
    std::vector<std::uint32_t> dark(200, 35); // with the three below: mean 50.485
    dark[3] = 1100;
    dark[4] = 1101;
    dark[5] = 1001;
    luImageStacker::calibrateOptions o; // 1000, false: level 1000 + 2 * 50 = 1100
    // The mean is truncated to 50, and a pixel must lie strictly above the level: 1100 is not hot,
    // 1101 is.
    HotSet h = lu_cal::detect_hot(dark.data(), dark.size(), o);
    ASSERT_EQ(h.count, 1u);
    EXPECT_TRUE(h.mask[4]);
    o.hot_simple = true; // level 1000
    h = lu_cal::detect_hot(dark.data(), dark.size(), o);
    EXPECT_EQ(h.count, 3u);
    o.hot_offset = 60000;
    EXPECT_TRUE(lu_cal::detect_hot(dark.data(), dark.size(), o).empty());
    o.hot_offset = -1; // compared unsigned: the level wraps to 2^32 - 1
    EXPECT_TRUE(lu_cal::detect_hot(dark.data(), dark.size(), o).empty());
}

TEST(CalibrationMath, RepairUsesIndexNeighboursAcrossRowEnds) {
    // 10 x 4 image with value = index; a hot pixel at index 0 averages
    // 1, 2, 8, 9, 10, 11, 12, 18, 19, 20, 21, 22 (8, 9, 18, 19 wrap from row ends).
    std::vector<std::uint32_t> img(40);
    std::iota(img.begin(), img.end(), 0u);
    img[0] = 60000;
    // The neighbours form a 5 x 5 block of index offsets, less those before the buffer. They sum
    // to 153, and 153 / 12 = 12.75 truncates to 12.
    lu_cal::repair_hot(img.data(), 10, hot_at(40, {0}));
    EXPECT_EQ(img[0], (1u + 2 + 8 + 9 + 10 + 11 + 12 + 18 + 19 + 20 + 21 + 22) / 12);

    // Hot neighbours never feed an average; a pixel with no usable neighbour becomes 0.
    std::vector<std::uint32_t> two{500, 900, 7};
    lu_cal::repair_hot(two.data(), 3, hot_at(3, {0, 1}));
    EXPECT_EQ(two, (std::vector<std::uint32_t>{7, 7, 7}));
    std::vector<std::uint32_t> one{500};
    lu_cal::repair_hot(one.data(), 1, hot_at(1, {0}));
    EXPECT_EQ(one[0], 0u);
}

TEST(CalibrationMath, GrowAddsEightNeighboursButNeverIndexZero) {
    // Index 0 touches pixel 1 and is still left out. Pixel 15 starts a row, so 9, 14 and 19 are
    // reached across row ends.
    const HotSet g = lu_cal::grow(hot_at(20, {1, 15}), 5);
    std::vector<std::size_t> members;
    for (std::size_t i = 0; i < g.mask.size(); ++i)
        if (g.mask[i])
            members.push_back(i);
    // 1: offsets -6..-4 and -1 fall below 1; 15: 19 .. and 21 beyond the end.
    EXPECT_EQ(members, (std::vector<std::size_t>{1, 2, 5, 6, 7, 9, 10, 11, 14, 15, 16, 19}));
    EXPECT_EQ(g.count, members.size());
}

} // namespace

namespace {

TEST(CalibrationMath, LargeBuffersGiveThePixelByPixelResult) {
    // Large buffers are split between threads; every pixel must still follow the rules.
    const std::size_t n = 3'000'017;
    // The odd length leaves a remainder after any even-sized group of pixels, so the tail of the
    // buffer is tested too.
    std::vector<std::uint32_t> u(n), offset(n), flat(n), a(n), b(n);
    for (std::size_t i = 0; i < n; ++i) {
        u[i] = std::uint32_t(i * 7919 % 70000);
        offset[i] = std::uint32_t(i * 104729 % 3000);
        flat[i] = std::uint32_t(i % 11 == 0 ? 0 : 10000 + i % 30000);
        a[i] = std::uint32_t(i);
        b[i] = i % 2 ? std::uint32_t(4294967295u - i % 5) : 7u;
    }
    // The same rules one pixel after another, with or without either master.
    auto plain = [&](std::vector<std::uint32_t> v, const std::uint32_t* o, const std::uint32_t* f) {
        for (std::size_t i = 0; i < n; ++i) {
            if (o)
                v[i] = v[i] < o[i] ? 0 : v[i] - o[i];
            if (f && f[i] != 0) {
                // The range is tested before the cast, since converting a double too large for the
                // integer type is undefined.
                const double x = 25000.0 * v[i] / f[i];
                if (x < 65536.0)
                    v[i] = std::uint32_t(x);
            }
        }
        return v;
    };
    // Values beyond 2^31 next to small ones, where a signed lane would go wrong.
    std::vector<std::uint32_t> wide(n), wide_offset(n), wide_flat(n);
    for (std::size_t i = 0; i < n; ++i) {
        wide[i] = std::uint32_t(i * 2654435761u);
        wide_offset[i] = std::uint32_t(i * 40503u * 65537u);
        wide_flat[i] = i % 3 ? std::uint32_t(i * 2246822519u) : std::uint32_t(i % 70000);
    }
    const struct {
        const std::vector<std::uint32_t>* pixels;
        const std::uint32_t* offset;
        const std::uint32_t* flat;
    } cases[] = {{&u, offset.data(), flat.data()},
                 {&u, nullptr, flat.data()},
                 {&u, offset.data(), nullptr},
                 {&wide, wide_offset.data(), wide_flat.data()},
                 {&wide, nullptr, wide_flat.data()}};
    for (const auto& c : cases) {
        std::vector<std::uint32_t> got = *c.pixels;
        lu_cal::calibrate_pixels(got.data(), c.offset, c.flat, n, 25000);
        EXPECT_EQ(got, plain(*c.pixels, c.offset, c.flat));
    }
    std::vector<std::uint32_t> sat = a;
    lu_cal::add_saturated(sat.data(), b.data(), n);
    // The odd stride alternates even and odd indices, so both plain sums and saturated ones are
    // sampled. At an odd i the sum reaches or passes 2^32 - 1, because i is at least i % 5.
    for (std::size_t i = 0; i < n; i += 99991)
        EXPECT_EQ(sat[i], i % 2 ? 4294967295u : std::uint32_t(i + 7)) << i;
    lu_cal::scale(a.data(), n, 0.5);
    EXPECT_EQ(a[n - 1], (n - 1) / 2);
    EXPECT_EQ(a[12345], 12345u / 2);
}

} // namespace
