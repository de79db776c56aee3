/*
 * Calibrates tiny, mostly uniform frames with luImageStacker and compares pixels, file names,
 * messages and return values with numbers worked out by hand; the last tests do the same for
 * diff_images. The fixture writes masters and lights, passes their paths to the stacker and
 * collects the output names in written and the reports in rec. Both live as long as the test, so
 * tests with several calls clear them where old entries would matter. The masters have to be made
 * before calibrate(), which takes their paths from the fixture.
 */
#include "fits_fixture.h"
#include "testsupport.h"

#include "lucore/luImageFile.h"
#include "lucore/luImageStacker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

using caltest::flat_image;
using caltest::Image;
using caltest::Recorder;
using Names = std::list<std::string>;

class Lights : public ::testing::Test {
protected:
    std::string image(const std::string& name, const Image& im) {
        caltest::write_fits(dir.file(name), im);
        return dir.file(name);
    }
    /// Masters of 8 x 6: bias 200, a 1 s dark of 10 (30 s lights: 300), a flat
    /// of 20000 on the left half and 30000 on the right (mean 25000).
    void make_masters(int w = 8, int h = 6) {
        // Bias and flat take the default exposure of -1 and so get no EXPTIME key; the dark's 1 s
        // is what the scaling to 30 s lights rests on.
        bias = image("mbias.fit", flat_image(w, h, 200));
        Image d = flat_image(w, h, 10, 1.0);
        dark = image("mdark.fit", d);
        Image f = flat_image(w, h, 20000);
        for (int y = 0; y < h; ++y)
            for (int x = w / 2; x < w; ++x)
                f.pixels[std::size_t(y) * w + x] = 30000;
        flat = image("mflat.fit", f);
    }
    std::string light(const std::string& name, int w = 8, int h = 6, int binning = 1,
                      std::uint32_t value = 1200) {
        return image(name, flat_image(w, h, value, 30.0, binning));
    }
    // Reads the master paths at the time of the call, so a test can replace one or clear it; a
    // cleared flat path means no flat.
    bool calibrate(const Names& lights,
                   luImageStacker::cal_name_style style = luImageStacker::default_names) {
        return stacker.calibrate_Light(lights, bias, dark, flat, out, style, written);
    }

    // The order of the members counts: stacker is given the address of rec, and out is built from
    // dir, so those two come after. Resetting rec by assignment keeps that address valid.
    lutest::TempDir dir;
    Recorder rec;
    luImageStacker stacker{&rec};
    std::string bias, dark, flat;
    std::string out = dir.file("cal") + "/";
    Names written;

    void SetUp() override { std::filesystem::create_directory(dir.file("cal")); }
};

TEST_F(Lights, BiasScaledDarkAndFlatAreApplied) {
    make_masters();
    ASSERT_TRUE(calibrate({light("m42_001.fit")}));
    ASSERT_EQ(written, Names{out + "m42_001_cal.fit"});
    const Image c = caltest::read_fits(written.front());
    ASSERT_EQ(c.width, 8);
    EXPECT_EQ(c.at(0, 0), 875u); // (1200 - 200 - 300) * 25000 / 20000
    EXPECT_EQ(c.at(7, 5), 583u); // 700 * 25000 / 30000, truncated
    EXPECT_DOUBLE_EQ(c.exposure, 30.0);
    EXPECT_EQ(rec.steps, 1);
}

TEST_F(Lights, HotPixelsOfTheDarkAreRepaired) {
    make_masters();
    Image d = flat_image(8, 6, 10, 30.0);
    // Index 20 is 2 * 8 + 4, pixel (4, 2). The dark's mean is 5470 / 48 = 113, so by the chain
    // test's rule 5000 is well above the threshold of 1000 + 2 * 113 = 1226, and 10 is below it.
    d.pixels[20] = 5000;
    dark = image("hotdark.fit", d);
    Image l = flat_image(8, 6, 1200, 30.0);
    // Subtraction alone would leave 9000 - 200 - 5000 = 3800, so the expected 990 shows that the
    // repair was made.
    l.pixels[20] = 9000;
    flat.clear();
    ASSERT_TRUE(calibrate({image("l.fit", l)}));
    const Image c = caltest::read_fits(written.front());
    EXPECT_EQ(c.at(4, 2), 990u); // 1200 - 200 - 10 from its neighbours
}

TEST_F(Lights, BothNamingStyles) {
    make_masters();
    const Names lights{light("m42_001.fit"), light("m42_002.fit"), light("m42_003.fit")};
    ASSERT_TRUE(calibrate(lights, luImageStacker::iris_names));
    EXPECT_EQ(written,
              (Names{out + "m42_cal_1.fit", out + "m42_cal_2.fit", out + "m42_cal_3.fit"}));
    for (const std::string& name : written)
        EXPECT_TRUE(std::filesystem::exists(name)) << name;
    written.clear();
    ASSERT_TRUE(calibrate(lights));
    EXPECT_EQ(written,
              (Names{out + "m42_001_cal.fit", out + "m42_002_cal.fit", out + "m42_003_cal.fit"}));
    // The number is the light's place in the list, not the one in its name: _7 becomes 1. A name
    // without digits is kept whole before cal_1, a123 leaves nothing of its stem, and percent
    // signs must come through as ordinary characters.
    const std::pair<const char*, const char*> prefixes[] = {{"Light.fit", "Lightcal_1.fit"},
                                                            {"a123.fit", "cal_1.fit"},
                                                            {"%s%n_7.fit", "%s%n_cal_1.fit"}};
    for (const auto& [in, expected] : prefixes) {
        written.clear();
        ASSERT_TRUE(calibrate({light(in)}, luImageStacker::iris_names)) << in;
        EXPECT_EQ(written, Names{out + expected});
    }
}

TEST_F(Lights, BinnedLightsAreResampledToTheMasters) {
    make_masters(16, 12);
    flat.clear();
    Image d = flat_image(16, 12, 10, 1.0);
    d.pixels[5 * 16 + 7] = 9000; // hot pixel (7, 5)
    dark = image("mdark.fit", d);
    // The binned light's pixel over the hot one spreads to (6..8, 4..6) when
    // resampled by 2: the hot set grown by its neighbours covers exactly that.
    Image b = flat_image(8, 6, 1200, 30.0, 2);
    // Pixel (3, 2) of the binned light covers (6..7, 4..5) of the sensor, hot pixel included.
    // Output pixel o samples at o / 2 - 0.5, so 6, 7 and 8 fall at 2.5, 3 and 3.5 and take
    // something of column 3, while 5 and 9 fall exactly on columns 2 and 4 and take nothing.
    b.pixels[2 * 8 + 3] = 60000;
    const std::string binned = image("b_001.fit", b);
    ASSERT_TRUE(calibrate({binned}));
    const Image c = caltest::read_fits(written.front());
    ASSERT_EQ(c.width, 16);
    ASSERT_EQ(c.height, 12);
    // The first four points are the middle and three corners of that block; (10, 9) lies outside
    // it and shows plain calibration.
    for (const auto& [x, y] : {std::pair{7, 5}, {6, 4}, {8, 6}, {8, 4}, {10, 9}})
        EXPECT_EQ(c.at(x, y), 700u) << x << "," << y; // 1200 - 200 - 30 * 10

    written.clear();
    rec = Recorder();
    // The second light is 8 x 5, which doubles to 16 x 10 instead of 16 x 12. The message counts
    // lights from 0, and the run ends there: the first output stays, the good third light is not
    // written.
    EXPECT_FALSE(calibrate({binned, light("b_002.fit", 8, 5, 2), light("b_003.fit", 8, 6, 2)}));
    EXPECT_EQ(rec.messages, std::vector<std::string>{
                                "Incompatible light frame image dimensions(1), run aborted"});
    EXPECT_EQ(written, Names{out + "b_001_cal.fit"});
    EXPECT_FALSE(std::filesystem::exists(out + "b_003_cal.fit"));

    // Binned along x only: the factor 2 doubles the height too.
    written.clear();
    rec = Recorder();
    // 8 x 12 has the right height as it stands, but doubled it becomes 16 x 24. The message
    // differs from that of the check above.
    Image xonly = flat_image(8, 12, 1200, 30.0);
    xonly.xbinning = 2;
    EXPECT_FALSE(calibrate({binned, image("x_001.fit", xonly)}));
    EXPECT_EQ(rec.messages,
              std::vector<std::string>{"Incompatible light image dimensions(2), run aborted"});
}

TEST_F(Lights, FailuresAndTheirMessages) {
    make_masters();
    const std::string missing = dir.file("none.fit");
    const std::string small = image("small.fit", flat_image(7, 6, 5));
    const std::string l1 = light("l1.fit");
    const std::string other = light("other.fit", 6, 6);
    struct Case {
        const char* what;
        std::string bias, dark, flat;
        Names lights;
        std::string message;
    };
    const std::string aborted = " frame image dimensions, run aborted";
    // An unreadable first light and an empty list fail without a message, while a named master
    // that is missing is reported. Empty paths mean no master; with none at all there is no size
    // to agree with, and the message names the light. The case that fails in mid-run has to stay
    // last, because the loop exempts the last one from the empty-directory check and the lines
    // after it look at its files.
    const std::vector<Case> cases{
        {"no lights", bias, dark, flat, {}, ""},
        {"missing bias", missing, dark, flat, {l1}, "Master bias file does not exist:\n" + missing},
        {"missing dark", bias, missing, flat, {l1}, "Master dark file does not exist:\n" + missing},
        {"missing flat", bias, dark, missing, {l1}, "Master flat file does not exist:\n" + missing},
        {"first light unreadable", bias, dark, flat, {missing, l1}, ""},
        {"first light of another size",
         bias,
         dark,
         flat,
         {other, l1},
         "Incompatible light" + aborted},
        {"no master at all", "", "", "", {l1}, "Incompatible light" + aborted},
        {"bias of another size", small, dark, flat, {l1}, "Incompatible bias" + aborted},
        {"flat of another size", bias, dark, small, {l1}, "Incompatible flat" + aborted},
        {"light of another size after the first",
         bias,
         dark,
         flat,
         {l1, other, light("l3.fit")},
         "Incompatible light frame image dimensions(1), run aborted"},
    };
    for (const Case& c : cases) {
        rec = Recorder();
        written.clear();
        std::filesystem::remove_all(dir.file("cal"));
        std::filesystem::create_directory(dir.file("cal"));
        EXPECT_FALSE(stacker.calibrate_Light(c.lights, c.bias, c.dark, c.flat, out,
                                             luImageStacker::default_names, written))
            << c.what;
        EXPECT_EQ(rec.messages,
                  c.message.empty() ? std::vector<std::string>{} : std::vector{c.message})
            << c.what;
        // Lights are read while the masters load: one that fails leaves nothing behind.
        if (&c != &cases.back()) {
            EXPECT_TRUE(std::filesystem::is_empty(dir.file("cal"))) << c.what;
        }
    }
    // The last case left its first light on disk and nothing after it.
    EXPECT_EQ(written, Names{out + "l1_cal.fit"});
    EXPECT_TRUE(std::filesystem::exists(out + "l1_cal.fit"));
    EXPECT_FALSE(std::filesystem::exists(out + "l3_cal.fit"));
}

TEST_F(Lights, UnreadableMastersAreNotUsedAndUnreadableLightsSkipped) {
    make_masters();
    const std::string junk = dir.file("junk.fit");
    lutest::write_file(junk, "SIMPLE  = garbage");
    // A master that exists but cannot be read is passed over, where a missing one ends the run.
    // Bias and flat drop out, the dark still takes off 30 * 10 = 300, and the lost second light
    // does not turn the result to false.
    ASSERT_TRUE(stacker.calibrate_Light({light("l1.fit"), dir.file("gone.fit"), light("l3.fit")},
                                        junk, dark, junk, out, luImageStacker::default_names,
                                        written));
    EXPECT_EQ(written, (Names{out + "l1_cal.fit", out + "l3_cal.fit"}));
    EXPECT_EQ(caltest::read_fits(out + "l3_cal.fit").at(0, 0), 1200u - 300u);
}

TEST_F(Lights, CancellationStopsAfterTheCurrentLight) {
    make_masters();
    // The first light's step makes cancelled() true, so the call returns false with one light
    // finished.
    rec.cancel_after = 1;
    EXPECT_FALSE(calibrate({light("l1.fit"), light("l2.fit"), light("l3.fit")}));
    EXPECT_EQ(written, Names{out + "l1_cal.fit"});
    // Lights calibrated ahead of the cancellation leave nothing behind.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(out))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"l1_cal.fit"});
}

TEST_F(Lights, Differences) {
    Image a = flat_image(4, 3, 100);
    Image b = a;
    b.pixels[5] = 90;
    const std::string pa = image("a.fit", a), pb = image("b.fit", b);
    const std::string diff = dir.file("diff.fit");
    const std::uint32_t zero = 2147483648u; // A - B = 0 in the offset image
    EXPECT_TRUE(stacker.diff_images(pa, pa, diff));
    EXPECT_TRUE(rec.messages.empty());
    const Image same = caltest::read_fits(diff);
    ASSERT_EQ(same.width, 4);
    EXPECT_EQ(same.pixels, std::vector<std::uint32_t>(12, zero));

    EXPECT_TRUE(stacker.diff_images(pa, pb, diff));
    EXPECT_EQ(rec.messages, std::vector<std::string>{" >>> " + pa + " is different from " + pb +
                                                     ", see " + diff});
    EXPECT_EQ(caltest::read_fits(diff).pixels[5], zero + 10);

    rec = Recorder();
    const std::string missing = dir.file("missing.fit");
    EXPECT_FALSE(stacker.diff_images(missing, pa, diff));
    EXPECT_FALSE(stacker.diff_images(pa, missing, diff));
    // 3 x 4 has the same 12 pixels as 4 x 3, so the sides must be compared, not the pixel count.
    EXPECT_FALSE(stacker.diff_images(pa, image("c.fit", flat_image(3, 4, 1)), diff));
    EXPECT_EQ(rec.messages,
              (std::vector<std::string>{"Cannot open " + missing, "Cannot open " + missing,
                                        "Error, images must have same x and y dimensions"}));
}

// 16-bit images whose values all lie above 255 were equal as 8-bit colour:
// they are compared and written by their own values, with the sign.
TEST_F(Lights, SixteenBitDifferencesKeepTheirValueAndSign) {
    Image a = flat_image(4, 3, 30000);
    Image b = a;
    // A - B is -200 here and 1000 in the next pixel, so a lost sign or a clamp at 0 would show in
    // both the minimum and pixel 5.
    b.pixels[5] = 30200;
    b.pixels[6] = 29000;
    const std::string pa = image("a.fit", a), pb = image("b.fit", b);
    const std::string diff = dir.file("diff.fit");
    ASSERT_TRUE(stacker.diff_images(pa, pb, diff));
    ASSERT_EQ(rec.messages.size(), 1u);
    const auto stored = lutest::run_python(
        "import sys\n"
        "from astropy.io import fits\n"
        "h = fits.open(sys.argv[1])[0]\n"
        "d = fits.getdata(sys.argv[1], do_not_scale_image_data=True)\n"
        "print(h.header['BITPIX'], int(h.header['BZERO']), d.dtype.kind, d.min(), d.max(),"
        " d.ravel()[5], d.ravel()[6], int((d != 0).sum()))\n",
        {diff});
    ASSERT_EQ(stored.status, 0) << stored.err;
    // The stored integers are signed and hold A - B as it is; a reader that adds BZERO sees
    // 2147483648 - 200 = 2147483448 for pixel 5.
    EXPECT_EQ(stored.out, "32 2147483648 i -200 1000 -200 1000 2\n");

    // Other formats get |A - B|.
    const std::string tif = dir.file("diff.tif");
    ASSERT_TRUE(stacker.diff_images(pa, pb, tif));
    const auto abs = lutest::run_python("import sys\n"
                                        "from PIL import Image\n"
                                        "im = Image.open(sys.argv[1])\n"
                                        "print(im.getpixel((1, 1)), im.getpixel((2, 1)),"
                                        " im.getpixel((0, 0)))\n",
                                        {tif});
    ASSERT_EQ(abs.status, 0) << abs.err;
    EXPECT_EQ(abs.out, "200 1000 0\n");
}

// Two 16-bit colour images made by astropy, all samples above 255: compared
// by their 16-bit samples, and every writer gets the difference, not A.
TEST_F(Lights, SixteenBitColourDifferences) {
    const std::string pa = dir.file("ca.fit"), pb = dir.file("cb.fit");
    // The array is three planes of 4 rows and 5 columns, and the one changed sample is in the
    // second plane, green, at row 2, column 3.
    const auto made = lutest::run_python("import sys\n"
                                         "import numpy as np\n"
                                         "from astropy.io import fits\n"
                                         "a = np.full((3, 4, 5), 30000, dtype=np.uint16)\n"
                                         "b = a.copy()\n"
                                         "b[1, 2, 3] = 30200\n"
                                         "fits.PrimaryHDU(a).writeto(sys.argv[1])\n"
                                         "fits.PrimaryHDU(b).writeto(sys.argv[2])\n",
                                         {pa, pb});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string grey = dir.file("d.fit"), colour = dir.file("d.tif");
    ASSERT_TRUE(stacker.diff_images(pa, pb, grey));
    ASSERT_TRUE(stacker.diff_images(pa, pb, colour));
    EXPECT_EQ(rec.messages.size(), 2u);
    const auto read = lutest::run_python("import sys\n"
                                         "from astropy.io import fits\n"
                                         "d = fits.getdata(sys.argv[1])\n"
                                         "print(d.shape, int(d[2, 3]), int((d != 0).sum()))\n",
                                         {grey});
    // The grey FITS image of two colour inputs holds |A - B| without the offset: equal pixels read
    // 0, and the -200 in green counts as 200 times its weight, 117.4 cut to 117.
    EXPECT_EQ(read.out, "(4, 5) 117 1\n") << read.err; // trunc(0.587 * 200)
    std::unique_ptr<luImageFile> tif(luImageFile::open(colour));
    ASSERT_TRUE(tif);
    const unsigned short* d = tif->body()->imageBufferRGB16();
    ASSERT_TRUE(d);
    // The TIFF keeps the three colours, 60 samples of which 59 are 0 and one is 200; a copy of A
    // would hold 30000 throughout.
    const std::vector<unsigned short> samples(d, d + 3 * 4 * 5);
    EXPECT_EQ(std::count(samples.begin(), samples.end(), 0), 3 * 4 * 5 - 1)
        << "the difference, not a copy of A";
    EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), 200);
}

} // namespace
