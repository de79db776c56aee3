/*
 * Compares the robust statistics, the histogram, the automatic stretch and the midtones curve with
 * values worked out separately: a full sort, a plain counting loop and known points of the curve.
 * Pixels go in either as a bare array or through a proxy filled by set_image. The random
 * generators have fixed seeds, so a failure can be repeated.
 */
#include "lucore/luAutoStretch.h"
#include "lucore/luImageFileProxy.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

/// Median (the lower middle value) and MAD by sorting, the reference.
void sorted_stats(std::vector<double> v, double& median, double& mad) {
    std::sort(v.begin(), v.end());
    // With an even count this takes the lower middle: 4 values give index (4 - 1) / 2 = 1. The
    // vector must not be empty, since size() - 1 would wrap round.
    median = v[(v.size() - 1) / 2];
    for (double& x : v)
        x = std::abs(x - median);
    // The distances from the median are no longer in order, so they need a sort of their own.
    std::sort(v.begin(), v.end());
    mad = v[(v.size() - 1) / 2];
}

struct Case {
    const char* name;
    double mean;
    double sigma;
    bool is_signed;
    double tolerance; // in values: 0 where one bin holds one value
    std::size_t count = 20001;
};

} // namespace

TEST(AutoStretch, MedianAndMadMatchASortWithinOneBin) {
    const Case cases[] = {
        {"16-bit sky", 1000.0, 12.0, false, 0.0},
        {"signed, mostly negative", -40.0, 25.0, true, 0.0},
        {"32-bit sums beyond the bins", 3.0e8, 4.0e6, false, 2000.0},
        {"signed, counted in parts on several threads", -40.0, 25.0, true, 0.0, 5000001},
    };
    for (const Case& c : cases) {
        std::mt19937 rng(3);
        std::normal_distribution<double> noise(c.mean, c.sigma);
        std::vector<std::uint32_t> pixels(c.count);
        std::vector<double> values(pixels.size());
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            values[i] = std::round(noise(rng));
            // Negative values pass through int32 because converting a negative double straight to
            // an unsigned type is undefined. -40 is stored as 4294967256 and means -40 again only
            // when is_signed is set.
            pixels[i] =
                c.is_signed ? std::uint32_t(std::int32_t(values[i])) : std::uint32_t(values[i]);
        }
        double median = 0.0, mad = 0.0;
        sorted_stats(values, median, mad);
        const luRobustStats s = lu_robust_stats(pixels.data(), pixels.size(), c.is_signed);
        EXPECT_NEAR(s.median, median, c.tolerance) << c.name;
        EXPECT_NEAR(s.mad, mad, c.tolerance) << c.name;
        EXPECT_DOUBLE_EQ(s.lo, *std::min_element(values.begin(), values.end())) << c.name;
    }
}

TEST(AutoStretch, HistogramOfALargeImageCountsEveryValueOnce) {
    // Large enough to be counted in parts; the extremes lie in the first and last.
    const int w = 2000, h = 1500;
    std::mt19937 rng(9);
    std::uniform_int_distribution<std::uint32_t> sky(900, 1100);
    std::vector<std::uint32_t> pixels(std::size_t(w) * h);
    for (auto& p : pixels)
        p = sky(rng);
    pixels.front() = 60000;
    pixels.back() = 12;
    luImageFileProxy proxy;
    proxy.proxy_body()->set_image(pixels.data(), w, h);
    luHistogram histogram;
    ASSERT_TRUE(lu_histogram(proxy, histogram));
    EXPECT_EQ(histogram.count, pixels.size());
    EXPECT_EQ(histogram.lo, 12.0);
    EXPECT_EQ(histogram.hi, 60000.0);
    // The range 60000 - 12 = 59988 fits into 65536 bins, so each bin holds one value.
    EXPECT_EQ(histogram.scale, 1.0);
    // Bin k counts the value 12 + k: the last pixel falls into bin 0 and the first into bin 59988.
    std::vector<std::uint32_t> expected(65536, 0);
    for (std::uint32_t p : pixels)
        ++expected[p - 12];
    EXPECT_EQ(histogram.bins, expected);
    luImageFileProxy empty;
    // The histogram still holds the large image's counts here, so a count of 0 shows that a failed
    // call resets it.
    EXPECT_FALSE(lu_histogram(empty, histogram));
    EXPECT_EQ(histogram.count, 0u);
}

TEST(AutoStretch, PutsTheBackgroundAtAQuarter) {
    std::mt19937 rng(5);
    std::normal_distribution<double> sky(1000.0, 10.0);
    std::vector<std::uint32_t> pixels(200 * 100);
    for (auto& p : pixels)
        p = std::uint32_t(sky(rng));
    pixels[4321] = 60000; // one star sets the white point
    luImageFileProxy proxy;
    proxy.proxy_body()->set_image(pixels.data(), 200, 100);
    luStretch s;
    ASSERT_TRUE(lu_auto_stretch(proxy, s));
    EXPECT_EQ(s.white, 60000.0);
    // Black has to lie 2 to 5 sigma below the sky: 1000 - 5 * 10 = 950 and 1000 - 2 * 10 = 980.
    EXPECT_GT(s.black, 950.0);
    EXPECT_LT(s.black, 980.0);
    const luRobustStats st = lu_robust_stats(pixels.data(), pixels.size(), false);
    // Where the background lies between black and white. With a median of 1000 and a black of 970,
    // x would be 30 / 59030, about 0.0005, which the midtones must lift to 0.25.
    const double x = (st.median - s.black) / (s.white - s.black);
    EXPECT_NEAR(lu_mtf(s.midtones, x), 0.25, 1e-9);
}

TEST(AutoStretch, TransferFunctionEndsAndMiddle) {
    for (double m : {0.01, 0.25, 0.5, 0.9}) {
        EXPECT_EQ(lu_mtf(m, 0.0), 0.0);
        EXPECT_EQ(lu_mtf(m, 1.0), 1.0);
        EXPECT_NEAR(lu_mtf(m, m), 0.5, 1e-12);
    }
    // Inputs outside 0 to 1 give the value of the nearer end.
    EXPECT_EQ(lu_mtf(0.3, -2.0), 0.0);
    EXPECT_EQ(lu_mtf(0.3, 7.0), 1.0);
}

TEST(AutoStretch, FlatAndEmptyImages) {
    const std::uint32_t flat[6] = {7, 7, 7, 7, 7, 7};
    luImageFileProxy proxy;
    proxy.proxy_body()->set_image(flat, 3, 2);
    luStretch s;
    // A flat image has no spread, yet it succeeds, with midtones that keep 0, 0.5 and 1 in place.
    // Only a proxy without an image fails.
    ASSERT_TRUE(lu_auto_stretch(proxy, s));
    EXPECT_EQ(s.black, 7.0);
    EXPECT_EQ(s.midtones, 0.5);
    luImageFileProxy empty;
    EXPECT_FALSE(lu_auto_stretch(empty, s));
}
