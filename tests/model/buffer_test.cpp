/*
 * Checks what gamma and scale do to pixel buffers, and how the proxy and the save options keep
 * their values. The colour tests use PatternFile, whose body generates a fixed pattern and counts
 * its loads; the monochrome ones hand an array to luImageBuffer directly. Expected samples are
 * computed in the test or taken from a second file that went through other steps.
 */
#include "lucore/luImageBuffer.h"
#include "lucore/luImageFileProxy.h"
#include "pattern_file.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Copies the buffer, three samples per pixel, so that a snapshot outlives later gamma and scale
// calls. A 31 x 17 image gives 1581 samples.
std::vector<unsigned short> samples(luImageBody* body) {
    const unsigned short* p = body->imageBufferRGB16();
    return {p, p + std::size_t(body->xdim()) * body->ydim() * 3};
}

} // namespace

TEST(Scale, DoublesThenReloadsForOne) {
    PatternFile file(100, 50);
    file.set_scale(2.0);
    EXPECT_EQ(file.xdim(), 200);
    EXPECT_EQ(file.ydim(), 100);
    // Read after the doubling, so the difference below counts only the loads caused by going back
    // to 1.
    const int loads = file.pattern().loads;
    file.set_scale(1.0);
    EXPECT_EQ(file.pattern().loads, loads + 1);
    EXPECT_EQ(file.xdim(), 100);
    EXPECT_EQ(file.ydim(), 50);
    PatternFile fresh(100, 50);
    EXPECT_EQ(samples(file.body()), samples(fresh.body()));
}

TEST(Scale, BilinearSamplesAndBorderRule) {
    luImageBuffer<std::uint32_t> mono;
    mono.take(new std::uint32_t[4]{10, 20, 30, 40}, 2, 2, 0, 40);
    mono.set_scale(2.0);
    // The indices below are row * 4 + column and hold only for this width.
    ASSERT_EQ(mono.xdim(), 4);
    // Output (j, i) samples the source at (j/2, i/2); x0 = 0 reads 0 outside the image.
    const std::uint32_t* d = mono.data();
    EXPECT_EQ(d[0], 2u);          // (0.5, 0.5): p00..p10 outside except p11 = 10 -> 10/4
    EXPECT_EQ(d[1 * 4 + 1], 10u); // (1, 1) exactly the first pixel
    EXPECT_EQ(d[1 * 4 + 2], 15u); // (1.5, 1): halfway between 10 and 20
    EXPECT_EQ(d[3 * 4 + 3], 40u); // (2, 2): the last pixel
}

TEST(Gamma, OneRestoresTheLoadedSamplesExactly) {
    PatternFile file(31, 17);
    const auto loaded = samples(file.body());
    file.set_gamma(2.2);
    const auto bright = samples(file.body());
    EXPECT_NE(bright, loaded);
    const double max = 65535.0;
    // 101 is not a multiple of 3, so the checked samples fall on all three colours.
    for (std::size_t i = 0; i < loaded.size(); i += 101)
        EXPECT_EQ(bright[i], unsigned(std::trunc(max * std::pow(loaded[i] / max, 1 / 2.2))));
    // Near the top the 2.2 curve maps several loaded values to one, so its results alone could not
    // give back the exact samples.
    file.set_gamma(1.0);
    EXPECT_EQ(samples(file.body()), loaded);
}

TEST(Gamma, MonochromeFollowsTheCurveForSmallAndLargeValues) {
    for (std::uint32_t top : {4000u, 4000000000u}) {
        const int n = 1000;
        auto* px = new std::uint32_t[n];
        // An even ramp from 0 to top, multiplied in 64 bits because 4000000000 * 999 does not fit
        // into 32.
        for (int i = 0; i < n; ++i)
            px[i] = std::uint32_t(std::uint64_t(top) * i / (n - 1));
        luImageBuffer<std::uint32_t> mono;
        const double max = 65535.0;
        mono.take(px, n, 1, 0, max);
        // Has to be copied before set_gamma, which may change the samples that px points to.
        std::vector<std::uint32_t> loaded(px, px + n);
        mono.set_gamma(2.2);
        for (int i = 0; i < n; ++i) {
            // Values above max follow the same curve and are not cut off at 65535: 4000000000
            // becomes about 9.8 million.
            const double want = std::trunc(max * std::pow(loaded[i] / max, 1 / 2.2));
            ASSERT_EQ(mono.data()[i], std::uint32_t(std::min(want, 4294967295.0)))
                << top << " " << i;
        }
    }
}

TEST(Gamma, SurvivesARescale) {
    // Both files get the same two settings in opposite order. Equal samples mean that a gamma set
    // earlier still applies after a rescale.
    PatternFile a(40, 30), b(40, 30);
    a.set_gamma(2.0);
    a.set_scale(0.5);
    b.set_scale(0.5);
    b.set_gamma(2.0);
    EXPECT_EQ(samples(a.body()), samples(b.body()));
}

TEST(Proxy, ReportsAFixedRangeAndWidens) {
    luImageFileProxy proxy;
    const unsigned short src[2] = {7, 65535};
    proxy.proxy_body()->set_image(src, 2, 1);
    EXPECT_EQ(proxy.body()->imageBufferMonochrome()[1], 65535u);
    const std::uint32_t big[2] = {0, 4000000000u};
    proxy.proxy_body()->set_image(big, 1, 2);
    // The range stays 0 to 65535 although a pixel holds 4000000000, so max_value() is no upper
    // bound for the data.
    EXPECT_EQ(proxy.body()->min_value(), 0.0);
    EXPECT_EQ(proxy.body()->max_value(), 65535.0);
    EXPECT_EQ(proxy.xdim(), 1);
    EXPECT_EQ(proxy.ydim(), 2);
    EXPECT_EQ(proxy.bitpix(), 16);
}

TEST(Proxy, ExposureFallsBackToExposureKey) {
    luImageFileProxy a, b, c;
    // A negative EXPTIME counts as missing, so EXPOSURE decides. With neither key the result is
    // -1.
    a.header()->push_back("EXPTIME", "-1");
    a.header()->push_back("EXPOSURE", "30");
    b.header()->push_back("EXPTIME", "12.5");
    EXPECT_EQ(a.exposure(), 30.0);
    EXPECT_EQ(b.exposure(), 12.5);
    EXPECT_EQ(c.exposure(), -1.0);
}

TEST(Options, CopyKeepsItsOwnComment) {
    luImageOptions o(1, 2, 40);
    o.set_exposure(30, "summed");
    luImageOptions copy = o;
    // Changing the original after the copy would show up in the copy if both shared one comment.
    o.set_exposure(5, nullptr);
    EXPECT_STREQ(copy.exposure_comment(), "summed");
    EXPECT_EQ(copy.exposure(), 30);
    EXPECT_EQ(o.exposure_comment(), nullptr);
    EXPECT_EQ(copy.bitpix(), bitpix_int32);
}
