/*
 * Checks the header as an ordered list of keys and text values, its FITS and Exif variants, and
 * the summary made from it. Values stay text until a caller asks for a number, so several tests
 * use text that is only partly numeric. Exif entries reach FITS keys through copy_header, and
 * lu_header_summary reads its values through a proxy.
 */
#include "lucore/luHeaderSummary.h"
#include "lucore/luImageFileProxy.h"
#include "lucore/luImageHeaderExif.h"
#include "lucore/luImageHeaderFits.h"

#include <gtest/gtest.h>

TEST(Header, KeepsOrderAndRepeatsAndFindsCaseSensitively) {
    luImageHeader h;
    h.push_back("EXPTIME", "30");
    h.push_back("COMMENT", "first");
    h.push_back("COMMENT", "second");
    ASSERT_EQ(h.size(), 3u);
    // Keys may repeat, and find returns the earliest.
    EXPECT_EQ(h.find("COMMENT")->second, "first");
    EXPECT_EQ(h.find("exptime"), h.end());
    std::vector<std::string> keys;
    for (const auto& p : h)
        keys.push_back(p.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"EXPTIME", "COMMENT", "COMMENT"}));
}

TEST(Header, PushBackOfNumbersAndTimes) {
    luImageHeader h;
    // A number without a key is a time in seconds since 1970, stored as text under
    // DateTimeOriginal.
    h.push_back(0L);
    h.push_back("XBINNING", -5L);
    EXPECT_EQ(h.find("DateTimeOriginal")->second, "1970.01.01 00:00:00");
    EXPECT_EQ(h.find("XBINNING")->second, "-5");
}

TEST(Header, FindDoubleReadsTheLeadingNumber) {
    luImageHeader h;
    h.push_back("ExposureTime", "1/60 sec.");
    h.push_back("EXPTIME", "30 s");
    h.push_back("OBJECT", "'M42'");
    // A marker value, to show that a missing key leaves the output untouched.
    double v = -7.0;
    EXPECT_FALSE(h.find_double("MISSING", v));
    EXPECT_EQ(v, -7.0);
    ASSERT_TRUE(h.find_double("ExposureTime", v));
    // Reading stops at the slash, so "1/60 sec." gives 1 and not a sixtieth.
    EXPECT_EQ(v, 1.0);
    ASSERT_TRUE(h.find_double("EXPTIME", v));
    EXPECT_EQ(v, 30.0);
    // Finding the key is enough for success. The text starts with a quote, so the value is 0,
    // which a caller cannot tell from a real zero.
    ASSERT_TRUE(h.find_double("OBJECT", v));
    EXPECT_EQ(v, 0.0);
}

TEST(HeaderFits, BinningTruncatesAndDefaultsToOne) {
    luImageHeaderFits h;
    h.push_back("XBINNING", "2.7");
    EXPECT_EQ(h.xbinning(), 2);
    EXPECT_EQ(h.ybinning(), 1);
    EXPECT_EQ(h.image_time(), nullptr);
}

TEST(HeaderFits, CopiesExifIntoFitsKeys) {
    luImageHeaderExif exif;
    exif.push_back("Make", "Canon");
    exif.push_back("Model", "EOS");
    exif.push_back("ExposureTime", "1/60 sec.");
    exif.push_back("DateTimeCameraClock", "2020.01.02 03:04:05");
    // One day and one hour after the start of 1970, hence 1970-01-02T01:00:00 below. The camera
    // clock holds a different date, which shows that it goes into COMMENT and not into DATE-OBS.
    exif.push_back(86400L + 3600L);
    luImageHeaderFits fits;
    fits.copy_header(&exif);
    EXPECT_EQ(fits.find("INSTRUME")->second, "'Canon EOS'");
    EXPECT_EQ(fits.find("DATE-OBS")->second, "'1970-01-02T01:00:00'");
    EXPECT_EQ(fits.find("EXPTIME")->second, "1/60 sec.");
    EXPECT_EQ(fits.find("COMMENT")->second, "2020.01.02 03:04:05 / Camera clock time");
    ASSERT_NE(fits.image_time(), nullptr);
    EXPECT_EQ(fits.image_time()->tm_mday, 2);
}

TEST(HeaderExif, DimensionKeysAndSetters) {
    luImageHeaderExif h;
    h.push_back("ExifImageWidth", "100");
    // Differs from ExifImageWidth, which was added first, so 640 shows which key xdim() uses.
    h.push_back("PixelXDimension", "640");
    h.set_bitpix(16);
    EXPECT_EQ(h.bitpix(), 16);
    EXPECT_EQ(h.xdim(), 640);
    EXPECT_EQ(h.ydim(), -1);
    h.set_ydim(480);
    // The second call changes what ydim() returns but not the stored entry, which stays single and
    // keeps 480.
    h.set_ydim(240);
    EXPECT_EQ(h.ydim(), 240);
    int count = 0;
    for (const auto& p : h)
        count += p.first == "PixelYDimension";
    EXPECT_EQ(count, 1);
    EXPECT_EQ(h.find("PixelYDimension")->second, "480");
}

TEST(HeaderSummary, FollowsTheDialogRules) {
    struct Case {
        const char* exptime;
        const char* date;
        const char* exposure;
        const char* time;
    };
    // An exposure of 0 is shown as "N/A", just like a missing one.
    const Case cases[] = {
        {"30", "'2020-01-02T03:04:05'", "30", "'2020-01-02T03:04:05'"},
        {"0.5", nullptr, "0.5", "N/A"},
        {"0", nullptr, "N/A", "N/A"},
        {nullptr, nullptr, "N/A", "N/A"},
    };
    for (const auto& c : cases) {
        luImageFileProxy proxy;
        const std::uint32_t px[6] = {};
        proxy.proxy_body()->set_image(px, 3, 2);
        if (c.exptime)
            proxy.header()->push_back("EXPTIME", c.exptime);
        if (c.date)
            proxy.header()->push_back("DATE-OBS", c.date);
        const luHeaderSummary s = lu_header_summary(proxy);
        EXPECT_EQ(s.size, "3 x 2");
        EXPECT_EQ(s.exposure, c.exposure);
        // Even the row with DATE-OBS has no parsed time here; time_text carries the header's text
        // with its quotes.
        EXPECT_FALSE(s.has_time);
        EXPECT_EQ(s.time_text, c.time);
        EXPECT_EQ(s.bits, "?");
    }
}
