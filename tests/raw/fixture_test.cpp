// Raw decoding checked on DNG files written here, whose sensor values are known.
#include "dng_fixture.h"
#include "raw_test_util.h"
#include "testsupport.h"

#include "lucam/luRawFile.h"
#include "lucore/luImageFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using rawtest::decode;
using rawtest::DngFixture;
using rawtest::option_cfa;

namespace {

/// Sample (0 blue, 1 green, 2 red) of a filter colour (0 red, 1 green, 2 blue).
int sample_of_colour(int colour) {
    // Reverses the order: red 0 goes to sample 2, green 1 stays, blue 2 goes to sample 0.
    return 2 - colour;
}

// Takes the fixture by reference because it fills empty values, which the tests then compare with
// the decode. Values set beforehand are kept. EXPECT is used since ASSERT cannot return from a
// function with a result.
std::string write_fixture(const lutest::TempDir& dir, const std::string& name, DngFixture& f) {
    if (f.values.empty())
        f.fill_distinct();
    const std::string path = dir.file(name);
    EXPECT_TRUE(f.write(path));
    return path;
}

TEST(RawFixture, SensorValuesArriveUnchangedInThePatternsSample) {
    lutest::TempDir dir;
    // Tries all 16 pairs of file pattern and option. The option alone decides which sample a value
    // lands in, even when the file declares a different pattern.
    for (int file_pattern = 0; file_pattern < 4; ++file_pattern) {
        DngFixture f;
        std::copy(option_cfa[file_pattern], option_cfa[file_pattern] + 4, f.cfa);
        const std::string path = write_fixture(dir, "cfa.dng", f);
        for (int opt = 0; opt < 4; ++opt) {
            SCOPED_TRACE("file pattern " + std::to_string(file_pattern) + ", option " +
                         std::to_string(opt));
            const auto d = decode(path, luRawFile::bayer_opt(opt));
            ASSERT_TRUE(d.samples);
            ASSERT_EQ(d.xdim, f.width);
            ASSERT_EQ(d.ydim, f.height);
            int wrong = 0;
            for (int r = 0; r < f.height; ++r)
                for (int c = 0; c < f.width; ++c) {
                    // Example: for option 0, RAW_BGGR, pixel (0, 0) has filter colour 2, blue,
                    // which is sample 0.
                    const int s = sample_of_colour(option_cfa[opt][(r & 1) * 2 + (c & 1)]);
                    // This is the stored number with the black level still in it, so the check
                    // also shows that raw modes neither subtract nor scale.
                    const unsigned short v = f.values[r * f.width + c];
                    for (int k = 0; k < 3; ++k)
                        wrong += d.at(r, c, k) != (k == s ? v : 0);
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(RawFixture, OpenReportsTheSizeAndOptionsFollowTheTable) {
    lutest::TempDir dir;
    DngFixture f;
    f.width = 40;
    f.height = 30;
    const std::string path = write_fixture(dir, "size.dng", f);
    // Runs one past the last named option, 6, so that an out-of-range number is covered as well.
    for (int opt = 0; opt <= 7; ++opt) {
        // Code that uses luRawFile directly holds this mutex for as long as the object is in use.
        // Here it is released at the end of each pass.
        std::lock_guard lock(luRawFile::decoder_mutex());
        luRawFile raw;
        // Before a file is open the width reads -1, not 0.
        EXPECT_EQ(raw.xdim(), -1);
        ASSERT_TRUE(raw.open(path, luRawFile::bayer_opt(opt), true));
        EXPECT_EQ(raw.xdim(), 40);
        EXPECT_EQ(raw.ydim(), 30);
        // Identification alone gives the metadata that a decode gives.
        const std::vector<luRawFile::Pair> identified(raw.begin(), raw.end());
        // The same 11 pairs that the camera tests list. Without this check, two empty lists would
        // pass the comparison below.
        ASSERT_EQ(identified.size(), 11u);
        // The caller owns the array that image_rgb returns, and it must be freed with delete[].
        std::unique_ptr<unsigned short[]> pixels(raw.image_rgb());
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(identified, std::vector<luRawFile::Pair>(raw.begin(), raw.end()));
    }
}

TEST(RawFixture, TheCamerasOrientationFlagDoesNotTurnTheImage) {
    lutest::TempDir dir;
    DngFixture f;
    // A reader that obeyed this flag would report 24 x 32 instead of the stored 32 x 24.
    f.orientation = 6;
    const std::string path = write_fixture(dir, "portrait.dng", f);
    // One raw layout and the three de-mosaicing options, so both kinds of decode are covered.
    for (int opt : {3, 4, 5, 6}) {
        SCOPED_TRACE(opt);
        std::lock_guard lock(luRawFile::decoder_mutex());
        luRawFile raw;
        ASSERT_TRUE(raw.open(path, luRawFile::bayer_opt(opt), true));
        EXPECT_EQ(raw.xdim(), f.width);
        EXPECT_EQ(raw.ydim(), f.height);
        std::unique_ptr<unsigned short[]> px(raw.image_rgb());
        ASSERT_TRUE(px);
        // Checked again because a turn made during the decode would only show in the size
        // afterwards.
        EXPECT_EQ(raw.xdim(), f.width);
        EXPECT_EQ(raw.ydim(), f.height);
    }
    const auto d = decode(path, luRawFile::RAW_RGGB);
    // The size alone would not reveal a half turn. Pixel (0, 1) is green in RGGB and must still
    // hold the second stored value, 72.
    EXPECT_EQ(d.at(0, 1, 1), f.values[1]);
}

TEST(RawFixture, LinearRawKeepsEachPixelsOwnColoursInRawMode) {
    lutest::TempDir dir;
    DngFixture f;
    f.samples = 3;
    const std::string path = write_fixture(dir, "linear.dng", f);
    // Linear data has all three colours at each pixel, so the four options must give the same
    // picture: the pattern plays no part. The file stores red first, and sample_of_colour maps
    // that to the blue-first samples.
    for (int opt = 0; opt < 4; ++opt) {
        const auto d = decode(path, luRawFile::bayer_opt(opt));
        ASSERT_TRUE(d.samples) << opt;
        ASSERT_EQ(d.xdim, f.width);
        int wrong = 0;
        for (int r = 0; r < f.height; ++r)
            for (int c = 0; c < f.width; ++c)
                for (int colour = 0; colour < 3; ++colour)
                    wrong += d.at(r, c, sample_of_colour(colour)) !=
                             f.values[(std::size_t(r) * f.width + c) * 3 + colour];
        EXPECT_EQ(wrong, 0) << opt;
    }
}

TEST(RawFixture, DemosaicIsLinearAndScaledByTheWhiteLevelOnly) {
    // A flat grey at 85 % of the range: automatic brightness, a gamma curve or
    // a maximum adjusted to the picture would all move it off the straight line.
    lutest::TempDir dir;
    DngFixture f;
    // Set before write_fixture, which would otherwise put distinct values in the empty vector.
    f.values.assign(std::size_t(f.width) * f.height, 3500);
    const std::string path = write_fixture(dir, "flat.dng", f);
    // Black maps to 0 and white to 65535: 3436 * 65535 / 4031 is about 55862. The tolerance of 0.2
    // percent leaves about 112 either way for rounding.
    const double expected = (3500.0 - f.black) * 65535.0 / (f.white - f.black);
    for (int opt = 4; opt <= 6; ++opt) {
        const auto d = decode(path, luRawFile::bayer_opt(opt));
        ASSERT_TRUE(d.samples) << opt;
        ASSERT_EQ(d.xdim, f.width);
        ASSERT_EQ(d.ydim, f.height);
        // Looks at the centre pixel, where the interpolation has neighbours on all sides, unlike
        // at the border.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(d.at(f.height / 2, f.width / 2, k), expected, 0.002 * expected) << opt;
    }
}

TEST(RawFixture, DemosaicOptionsChooseTheInterpolation) {
    lutest::TempDir dir;
    DngFixture f;
    // The distinct values matter here: on a flat picture the methods would agree and the
    // inequalities below would fail.
    const std::string path = write_fixture(dir, "mosaic.dng", f);
    const auto bilinear = decode(path, luRawFile::Debayer_bilinear);
    const auto vng = decode(path, luRawFile::Debayer_gradients);
    const auto ahd = decode(path, luRawFile::Debayer_adaptive);
    // A number above the last option must behave as Debayer_adaptive, which the final comparison
    // verifies.
    const auto above = decode(path, luRawFile::bayer_opt(9));
    ASSERT_TRUE(bilinear.samples && vng.samples && ahd.samples && above.samples);
    const std::size_t n = std::size_t(f.width) * f.height * 3;
    auto same = [n](const rawtest::Decoded& a, const rawtest::Decoded& b) {
        // Compares n samples without looking at the sizes, so it relies on each decode having the
        // fixture's width and height.
        return std::equal(a.samples.get(), a.samples.get() + n, b.samples.get());
    };
    EXPECT_FALSE(same(bilinear, vng));
    EXPECT_FALSE(same(vng, ahd));
    EXPECT_TRUE(same(ahd, above));
}

TEST(RawFixture, DemosaicMatchesDcrawEmu) {
    lutest::TempDir dir;
    DngFixture f;
    const std::string path = write_fixture(dir, "mosaic.dng", f);
    for (int opt = 4; opt <= 6; ++opt) {
        SCOPED_TRACE(opt);
        const auto d = decode(path, luRawFile::bayer_opt(opt));
        ASSERT_TRUE(d.samples);
        const std::string ppm = dir.file("emu.ppm");
        ASSERT_TRUE(rawtest::run_dcraw_emu(path, luRawFile::bayer_opt(opt), ppm));
        rawtest::Ppm emu;
        ASSERT_TRUE(rawtest::read_ppm16(ppm, emu));
        ASSERT_EQ(emu.xdim, d.xdim);
        ASSERT_EQ(emu.ydim, d.ydim);
        std::size_t differ = 0;
        // Walks whole pixels, three values at a time. The size checks above keep the same index
        // valid for d.samples, and 2 - k bridges the PPM's red-first order.
        for (std::size_t i = 0; i < emu.rgb.size(); i += 3)
            for (int k = 0; k < 3; ++k)
                differ += d.samples[i + k] != emu.rgb[i + 2 - k];
        EXPECT_EQ(differ, 0u);
    }
}

TEST(RawFixture, DefaultOptionGovernsTheImageModel) {
    rawtest::DefaultOption restore;
    lutest::TempDir dir;
    DngFixture f;
    const std::string path = write_fixture(dir, "model.dng", f);
    // This reference gets its option explicitly; the image model below must reach the same samples
    // through the default alone.
    const auto bilinear = decode(path, luRawFile::Debayer_bilinear);
    ASSERT_TRUE(bilinear.samples);
    const std::size_t n = std::size_t(f.width) * f.height * 3;

    luRawFile::set_default_bayer_opt(luRawFile::Debayer_bilinear);
    std::unique_ptr<luImageFile> file(luImageFile::open(path));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->xdim(), f.width);
    const unsigned short* px = file->body()->imageBufferRGB16();
    ASSERT_TRUE(px);
    EXPECT_TRUE(std::equal(px, px + n, bilinear.samples.get()));

    luRawFile::set_default_bayer_opt(luRawFile::RAW_RGGB);
    // The file is opened anew so that the changed default takes effect. px must then be fetched
    // again, since the old pointer came from the file released here.
    file.reset(luImageFile::open(path));
    ASSERT_TRUE(file);
    px = file->body()->imageBufferRGB16();
    ASSERT_TRUE(px);
    int pixels_with_one_sample = 0;
    // The fixture writes no zero values, so each pixel of a raw layout has exactly one non-zero
    // sample. A zero in the sensor data would make this count fall short.
    for (std::size_t i = 0; i < n; i += 3)
        pixels_with_one_sample += (px[i] != 0) + (px[i + 1] != 0) + (px[i + 2] != 0) == 1;
    EXPECT_EQ(pixels_with_one_sample, f.width * f.height);
    EXPECT_EQ(px[2], f.values[0]); // (0,0) is red in RGGB
}

TEST(RawFixture, FactoryOpensRawUnderAnyNameThatIsNotAnotherFormat) {
    lutest::TempDir dir;
    DngFixture f;
    write_fixture(dir, "base.dng", f);
    const std::string bytes = lutest::read_file(dir.file("base.dng"));
    // The same DNG bytes under raw extensions in both cases, an unknown one, and names of other
    // formats. A misleading .jpg or .fit must not keep the raw decoder from getting its turn.
    for (const char* name : {"a.cr2", "b.CRW", "c.nef", "d.orf", "e.xyz", "f.jpg", "g.fit"}) {
        SCOPED_TRACE(name);
        lutest::write_file(dir.file(name), bytes);
        std::unique_ptr<luImageFile> file(luImageFile::open(dir.file(name)));
        ASSERT_TRUE(file);
        EXPECT_EQ(file->xdim(), f.width);
        EXPECT_EQ(file->ydim(), f.height);
        EXPECT_EQ(file->bitpix(), 16);
        EXPECT_TRUE(file->body()->imageBufferRGB16());
    }
}

TEST(RawFixture, ImageModelHeaderHoldsTheDecodersPairs) {
    lutest::TempDir dir;
    DngFixture f;
    const std::string path = write_fixture(dir, "hdr.dng", f);
    std::unique_ptr<luImageFile> file(luImageFile::open(path));
    ASSERT_TRUE(file);
    luImageHeader* h = file->header();
    EXPECT_EQ(h->bitpix(), 16);
    EXPECT_EQ(h->xdim(), f.width);
    EXPECT_EQ(h->ydim(), f.height);
    // find returns end() for a missing key, so this must hold before the entry is dereferenced.
    ASSERT_NE(h->find("Model"), h->end());
    EXPECT_EQ(h->find("Model")->second, "Sensor One");
    EXPECT_EQ(h->find("PixelXDimension")->second, "32.");
    // No camera clock in the file: no time is invented.
    EXPECT_EQ(h->find("DateTimeOriginal"), h->end());
    EXPECT_EQ(h->image_time(), nullptr);
    // The decoder's own pair stays in the list with an empty text; only the time derived from it
    // is left out.
    EXPECT_EQ(h->find("DateTimeCameraClock")->second, "");
}

} // namespace
