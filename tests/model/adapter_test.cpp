/*
 * Checks how luImageBodyAdapter turns an image's pixels into monochrome, 8-bit and 16-bit colour
 * buffers under the levels and depth of luImageOptions, and what saving a luImageFileProxy writes.
 * Typically a test puts a few pixels into a proxy, points an adapter at it, sets options and
 * compares a buffer with numbers worked out by hand. The options are black level, white level and
 * depth, in that order. Results are cut to whole numbers, not rounded, so a change of arithmetic
 * shows up as a difference of one.
 */
#include "lucore/luImageBodyAdapter.h"
#include "lucore/luImageFileProxy.h"
#include "pattern_file.h"
#include "testsupport.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

TEST(Adapter, MonochromeLevelsToThirtyTwoBit) {
    luImageFileProxy proxy;
    const std::uint32_t src[4] = {100, 150, 50, 300};
    proxy.proxy_body()->set_image(src, 4, 1);
    luImageOptions o(100, 200, 40);
    luImageBodyAdapter a(&proxy);
    a.set_options(&o);
    const std::uint32_t* m = a.mono_buffer();
    ASSERT_NE(m, src);
    EXPECT_EQ(m[0], 0u);
    // (150 - 100) * 65535 / 100 = 32767.5, cut to 32767. The value 50 lies below black and gives
    // 0, while 300 lies above white and isn't held at 65535: 200 * 65535 / 100 = 131070.
    EXPECT_EQ(m[1], 32767u);
    EXPECT_EQ(m[2], 0u);
    EXPECT_EQ(m[3], 131070u);
}

TEST(Adapter, SignedValuesAreLevelledAsSigned) {
    // BITPIX 16 without BZERO, as astropy writes int16: -1200, -1, 0 and 2400.
    lutest::TempDir dir;
    const std::string path = dir.file("signed.fit");
    const auto made = lutest::run_python("import sys, numpy as np\nfrom astropy.io import fits\n"
                                         "d = np.array([[-1200, -1, 0, 2400]], dtype=np.int16)\n"
                                         "fits.PrimaryHDU(d).writeto(sys.argv[1])\n",
                                         {path});
    ASSERT_EQ(made.status, 0) << made.err;
    std::unique_ptr<luImageFile> file(luImageFile::open(path));
    // The body keeps signed pixels in unsigned words and marks them with is_signed(). Taken as
    // unsigned, -1 would be 4294967295 and come out at the top instead of just below 0.
    ASSERT_TRUE(file && file->body()->is_signed());
    luImageOptions o(-1200, 2400, 20);
    luImageBodyAdapter a(file.get());
    a.set_options(&o);
    const std::uint32_t* m = a.mono_buffer();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m[0], 0u);
    EXPECT_EQ(m[1], 21826u); // trunc(1199 * 65535 / 3600)
    EXPECT_EQ(m[2], 21845u);
    EXPECT_EQ(m[3], 65535u);
    // The same adapter gets new options, so the colour buffer must follow these. It holds three
    // bytes per pixel, hence the index 3 * pixel.
    luImageOptions colour(-1200, 2400, 24);
    a.set_options(&colour);
    const unsigned char* rgb = a.rgb_buffer();
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(rgb[0], 0);
    EXPECT_EQ(rgb[3 * 1], 84); // trunc(1199 * 255 / 3600)
    EXPECT_EQ(rgb[3 * 3], 255);
}

TEST(Adapter, UnsignedValuesAboveTwoToThe31AreNotTakenAsNegative) {
    luImageFileProxy proxy;
    const std::uint32_t src[2] = {3000000000u, 1000000000u};
    proxy.proxy_body()->set_image(src, 2, 1);
    luImageOptions o(0, 4e9, 24);
    luImageBodyAdapter a(&proxy);
    a.set_options(&o);
    const unsigned char* rgb = a.rgb_buffer();
    ASSERT_NE(rgb, nullptr);
    // 3000000000 * 255 / 4000000000 = 191.25, cut to 191. Read as a signed number the value would
    // be negative and give 0.
    EXPECT_EQ(rgb[0], 191);
    EXPECT_EQ(rgb[3], 63);
}

TEST(Adapter, MonochromeBufferIsHandedOutWhenTheDepthMatches) {
    luImageFileProxy proxy;
    const std::uint32_t src[2] = {1, 2};
    proxy.proxy_body()->set_image(src, 2, 1);
    luImageBodyAdapter a(&proxy);
    // Without options, and again with depth 16, the adapter returns the body's own buffer and no
    // copy. The levels 0 and 10 are therefore not applied, and writing to the buffer would change
    // the image.
    EXPECT_EQ(a.mono_buffer(), proxy.body()->imageBufferMonochrome());
    luImageOptions o(0, 10, 16);
    a.set_options(&o);
    EXPECT_EQ(a.mono_buffer(), proxy.body()->imageBufferMonochrome());
}

TEST(Adapter, ColourConversions) {
    PatternFile file(3, 2);
    const unsigned short* rgb16 = file.body()->imageBufferRGB16();
    luImageBodyAdapter a(&file);
    EXPECT_EQ(a.rgb16_buffer(), rgb16);

    luImageOptions full(0, 65535, 24);
    a.set_options(&full);
    const unsigned char* rgb = a.rgb_buffer();
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(rgb[i], static_cast<unsigned char>(rgb16[i] * 255.0 / 65535.0)) << i;

    const std::uint32_t* mono = a.mono_buffer();
    for (int p = 0; p < 6; ++p) {
        const unsigned short* s = rgb16 + 3 * p;
        // The weights for red, green and blue fall on samples 2, 1 and 0, so a pixel is stored as
        // blue, green, red.
        EXPECT_EQ(mono[p], std::uint32_t(0.299 * s[2] + 0.587 * s[1] + 0.114 * s[0]));
    }

    // A black level above the white level inverts the image: (v - 65535) * 65535 / (0 - 65535) =
    // 65535 - v. This needs a new buffer, so the body's own must not come back.
    luImageOptions inverted(65535, 0, 24);
    a.set_options(&inverted);
    const unsigned short* flipped = a.rgb16_buffer();
    ASSERT_NE(flipped, rgb16);
    EXPECT_EQ(flipped[0], 65535 - rgb16[0]);
}

TEST(Adapter, WhiteLevelMapsToTheTopExactly) {
    luImageFileProxy proxy;
    const std::uint32_t src[3] = {10000, 5000, 0};
    proxy.proxy_body()->set_image(src, 3, 1);
    luImageOptions o(0, 10000, 24);
    luImageBodyAdapter a(&proxy);
    a.set_options(&o);
    const unsigned char* rgb = a.rgb_buffer();
    // The white level must give exactly 255, as a product cut just below it would show 254. Half
    // of it gives 127.5, cut to 127.
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[3], 127);
    EXPECT_EQ(rgb[6], 0);
}

TEST(Adapter, EqualLevelsKeepValues) {
    luImageFileProxy proxy;
    const std::uint32_t src[2] = {5, 70000};
    proxy.proxy_body()->set_image(src, 2, 1);
    // Equal levels would mean a division by zero, so the values pass through unscaled.
    luImageOptions same(7, 7, 48);
    luImageBodyAdapter a(&proxy);
    a.set_options(&same);
    const unsigned short* c = a.rgb16_buffer();
    EXPECT_EQ(c[0], 5);
    EXPECT_EQ(c[2], 5);
    EXPECT_EQ(c[3], 65535); // clipped to the 16-bit range
}

TEST(Adapter, UnknownExtensionWritesNothing) {
    lutest::TempDir dir;
    luImageFileProxy proxy;
    const std::uint32_t src[1] = {1};
    proxy.proxy_body()->set_image(src, 1, 1);
    // FITS and PNG are refused here just like a name without an extension, and no empty file may
    // be left behind.
    for (const char* name : {"x.fits", "x.png", "x"}) {
        EXPECT_FALSE(proxy.save(dir.file(name), nullptr)) << name;
        EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << name;
    }
}

TEST(Adapter, PsdFromMonochrome) {
    lutest::TempDir dir;
    luImageFileProxy proxy;
    const std::uint32_t src[2] = {0, 1000};
    proxy.proxy_body()->set_image(src, 2, 1);
    luImageOptions o(0, 1000, 48);
    // The extension counts in capitals too.
    ASSERT_TRUE(proxy.save(dir.file("x.PSD"), &o));
    const std::string bytes = lutest::read_file(dir.file("x.PSD"));
    // 26 bytes of file header, three empty sections of 4 bytes and 2 bytes for the compression
    // make 40. Three channels of two 16-bit pixels add 12. The channels follow one another, so
    // bytes 40 to 43 are both pixels of the first, high byte first.
    ASSERT_EQ(bytes.size(), 52u);
    EXPECT_EQ(bytes.substr(40, 4), std::string("\0\0\xff\xff", 4));
}

// Large images are levelled through a table of the 16-bit values, kept for the
// next image with the same levels: every pixel must still come out as the
// arithmetic gives it, for values beyond the table as well, and new levels
// must not reuse the old table.
TEST(Adapter, LargeImagesLevelAsTheArithmeticDoes) {
    const int w = 600, h = 400;
    std::vector<std::uint32_t> src(std::size_t(w) * h);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = std::uint32_t((i * 7919) % 90000); // a quarter above 65535
    luImageFileProxy proxy;
    proxy.proxy_body()->set_image(src.data(), w, h);
    luImageBodyAdapter a(&proxy);
    // The third pair repeats the first, so going back to earlier levels after others is tested as
    // well.
    for (const auto& [black, white] :
         {std::pair{1000.0, 60000.0}, std::pair{0.0, 80000.0}, std::pair{1000.0, 60000.0}}) {
        luImageOptions o(black, white, 24);
        a.set_options(&o);
        const unsigned char* rgb = a.rgb_buffer();
        ASSERT_NE(rgb, nullptr);
        // Mismatches are counted, so a fault gives one message per pair of levels and not one per
        // pixel.
        int wrong = 0;
        for (std::size_t i = 0; i < src.size(); ++i) {
            const double v = std::trunc((double(src[i]) - black) * 255.0 / (white - black));
            const auto expected = static_cast<unsigned char>(std::clamp(v, 0.0, 255.0));
            wrong += rgb[3 * i] != expected || rgb[3 * i + 2] != expected;
        }
        EXPECT_EQ(wrong, 0) << black << ".." << white;
    }
}
