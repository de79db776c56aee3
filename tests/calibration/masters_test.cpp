/*
 * Checks how a list of frames becomes a master bias, dark or flat: frames with known pixels go
 * into a temporary folder, the stacker combines them, and the result is read back and compared
 * with values worked out by hand. A frame that cannot be read is skipped and reported, while a
 * frame or master of another size ends the run with nothing written. The fixture ties the stacker
 * to one Recorder, which collects progress steps and messages and can also ask for cancellation.
 * Tests that compare its contents after several runs reset it before each run.
 */
#include "fits_fixture.h"
#include "testsupport.h"

#include "lucore/luImageStacker.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using caltest::Image;
using caltest::Recorder;

// Common start of the size-mismatch messages; the cases below append the offending file, its size
// and that of the first frame.
const std::string incompatible = "Incompatible image dimensions, run aborted";

class Masters : public ::testing::Test {
protected:
    /// Writes a W x H frame whose pixel i holds base + i (so a wrong pixel order shows).
    std::string frame(const std::string& name, std::uint32_t base, double exposure = 10.0,
                      int w = 6, int h = 4, int binning = 1) {
        Image im = caltest::flat_image(w, h, 0, exposure, binning);
        for (std::size_t i = 0; i < im.pixels.size(); ++i)
            im.pixels[i] = base + std::uint32_t(i);
        const std::string path = dir.file(name);
        caltest::write_fits(path, im);
        return path;
    }
    std::string image(const std::string& name, const Image& im) {
        caltest::write_fits(dir.file(name), im);
        return dir.file(name);
    }

    lutest::TempDir dir;
    Recorder rec;
    // Gets the address of rec, so a test resets by assigning a fresh Recorder to the same object.
    // rec is declared first and therefore outlives the stacker.
    luImageStacker stacker{&rec};
};

TEST_F(Masters, BiasIsTheTruncatedMeanOfTheFramesRead) {
    const std::string out = dir.file("mbias.fit");
    // Pixel 0 sums to 100 + 101 + 103 = 304 and gives 101; pixel 23 sums to 304 + 69 = 373 and
    // gives 124.
    ASSERT_TRUE(stacker.make_Mbias(
        out, {frame("b1.fit", 100), frame("b2.fit", 101), frame("b3.fit", 103)}));
    Image m = caltest::read_fits(out);
    ASSERT_EQ(m.width, 6);
    EXPECT_EQ(m.at(0, 0), 101u); // 304 / 3
    EXPECT_EQ(m.at(5, 3), 101u + 23);
    // Three frames make two steps, one fewer than the list is long.
    EXPECT_EQ(rec.steps, 2);

    // An unreadable frame, first or not, is named and left out of the divisor.
    struct Case {
        const char* what;
        std::list<std::string> frames;
        std::string skipped;
    };
    const std::string missing = dir.file("missing.fit");
    const std::vector<Case> cases{
        {"second", {frame("c1.fit", 300), missing, frame("c3.fit", 303)}, missing},
        {"first", {missing, frame("c1.fit", 300), frame("c3.fit", 303)}, missing},
    };
    // Pixel 0 gives 603 / 2 = 301; a divisor of 3 that still counted the missing frame would give
    // 201. The passes reuse one output path, so an existing master has to be replaced.
    for (const Case& c : cases) {
        rec = Recorder();
        ASSERT_TRUE(stacker.make_Mbias(out, c.frames)) << c.what;
        m = caltest::read_fits(out);
        EXPECT_EQ(m.at(0, 0), (300u + 303u) / 2) << c.what;
        EXPECT_EQ(m.at(1, 0), (301u + 304u) / 2) << c.what;
        EXPECT_EQ(rec.steps, 2) << c.what; // a frame that cannot be opened also steps
        EXPECT_EQ(rec.messages,
                  std::vector<std::string>{"Skipped " + c.skipped + ": it could not be read"})
            << c.what;
    }
}

TEST_F(Masters, OneUnreadableDarkOfThreeKeepsTheLevel) {
    const std::string out = dir.file("mdark.fit");
    const std::string junk = dir.file("d2.fit");
    // Starts like a FITS header but ends long before the 2880-byte block the format requires, so
    // the file exists and still cannot be read as a frame.
    lutest::write_file(junk, "SIMPLE  =                    T / truncated");
    ASSERT_TRUE(stacker.make_Mdark(
        out, {frame("d1.fit", 3000, 30.0), junk, frame("d3.fit", 3000, 30.0)}, ""));
    const Image m = caltest::read_fits(out);
    EXPECT_EQ(m.at(0, 0), 3000u); // not 2000, two thirds of the level
    EXPECT_EQ(m.at(5, 3), 3023u);
    EXPECT_DOUBLE_EQ(m.exposure, 30.0);
    EXPECT_EQ(rec.messages, std::vector<std::string>{"Skipped " + junk + ": it could not be read"});
}

TEST_F(Masters, DarkRemovesTheBiasAndKeepsExposureAndBinning) {
    const std::string bias = image("mbias.fit", caltest::flat_image(6, 4, 1000));
    const std::string out = dir.file("mdark.fit");
    // The darks average 1000 at pixel 0, and only then is the bias of 1000 taken off, leaving 0.
    // Subtracting it from each dark first would clip 990 to 0, keep 10 from the other and average
    // to 5.
    ASSERT_TRUE(stacker.make_Mdark(
        out, {frame("d1.fit", 990, 30.0, 6, 4, 2), frame("d2.fit", 1010, 45.0, 6, 4, 1)}, bias));
    const Image m = caltest::read_fits(out);
    ASSERT_EQ(m.width, 6);
    EXPECT_EQ(m.at(0, 0), 0u);            // 1000 - 1000
    EXPECT_EQ(m.at(5, 3), 1023u - 1000u); // (1013 + 1033) / 2 - 1000
    EXPECT_EQ(m.at(0, 0 + 1), 1006u - 1000u);
    // Exposure and binning come from the first dark; the second has 45 s and binning 1.
    EXPECT_DOUBLE_EQ(m.exposure, 30.0);
    EXPECT_EQ(m.xbinning, 2);
    EXPECT_EQ(m.ybinning, 2);
}

TEST_F(Masters, FlatRemovesTheScaledDarkPlusBiasAndRepairsHotPixels) {
    const std::string bias = image("mbias.fit", caltest::flat_image(6, 4, 100));
    Image dark = caltest::flat_image(6, 4, 50, 10.0); // 10 s: scaled by 0.2 for 2 s flats
    dark.pixels[9] = 6000;                            // hot: above 2 * 50 + 1000 (mean ~292)
    const std::string mdark = image("mdark.fit", dark);
    Image flat = caltest::flat_image(6, 4, 20000, 2.0);
    // Index 9 is x = 3, y = 1 in a frame 6 wide. Without the repair this pixel would lose 0.2 *
    // 6000 + 100 = 1300 and end at 20000, which tells it apart from the 19890 expected below.
    flat.pixels[9] = 21300;
    const std::string f1 = image("f1.fit", flat);
    const std::string f2 = image("f2.fit", flat);
    const std::string out = dir.file("mflat.fit");
    ASSERT_TRUE(stacker.make_Mflat(out, {f1, dir.file("gone.fit"), f2}, bias, mdark));
    const Image m = caltest::read_fits(out);
    ASSERT_EQ(m.width, 6);
    // Each flat loses 0.2 * 50 + 100 = 110; the mean is that of the two read.
    EXPECT_EQ(m.at(0, 0), 19890u);
    EXPECT_EQ(m.at(3, 1), 19890u); // the hot pixel, from its neighbours
    EXPECT_DOUBLE_EQ(m.exposure, 2.0);
    // The missing flat adds no step, whereas make_Mbias counts one for it and would report 2 for a
    // list like this.
    EXPECT_EQ(rec.steps, 1); // only added flats step
}

TEST_F(Masters, FramesOfEveryKindAreCorrectedAndAddedAlike) {
    // Unsigned 16-bit frames are held as 16-bit values, the others (signed,
    // floating-point) as 32-bit ones: the same sums. Pixel i of frame k is
    // 100 + 2 i + k, and each frame loses 0.2 * 50 + 100 = 110, clipped at 0.
    const std::string bias = image("mbias.fit", caltest::flat_image(6, 4, 100));
    const std::string mdark = image("mdark.fit", caltest::flat_image(6, 4, 50, 10.0));
    // EXPTIME has to be 2 here, as in the frames built by the lambda below: against the 10 s of
    // the dark it gives the factor 0.2 that the expected sums use.
    const auto made = lutest::run_python(
        "import sys\nimport numpy as np\nfrom astropy.io import fits\n"
        "v = 100 + 2 * np.arange(24).reshape(4, 6)\n"
        "for name, k, t in ((sys.argv[1], 0, np.int16), (sys.argv[2], 2, np.float32)):\n"
        "    h = fits.PrimaryHDU((v + k).astype(t))\n"
        "    h.header['EXPTIME'] = 2.0\n"
        "    h.writeto(name)\n",
        {dir.file("f0.fit"), dir.file("f2.fit")});
    ASSERT_EQ(made.status, 0) << made.err;
    auto sixteen = [&](const std::string& name, std::uint32_t k) {
        Image im = caltest::flat_image(6, 4, 0, 2.0);
        for (std::size_t i = 0; i < im.pixels.size(); ++i)
            im.pixels[i] = 100 + 2 * std::uint32_t(i) + k;
        return image(name, im);
    };
    // One order starts with a signed frame, the other with an unsigned one, so the result must not
    // depend on which kind opens the list.
    const std::vector<std::list<std::string>> orders{
        {dir.file("f0.fit"), sixteen("f1.fit", 1), dir.file("f2.fit"), sixteen("f3.fit", 3)},
        {sixteen("f1.fit", 1), dir.file("f0.fit"), sixteen("f3.fit", 3), dir.file("f2.fit")}};
    for (const auto& frames : orders) {
        const std::string out = dir.file("mflat.fit");
        ASSERT_TRUE(stacker.make_Mflat(out, frames, bias, mdark));
        const Image m = caltest::read_fits(out);
        ASSERT_EQ(m.pixels.size(), 24u);
        for (std::uint32_t i = 0; i < 24; ++i) {
            std::uint32_t sum = 0;
            // Compares before subtracting, because an unsigned difference below 0 would wrap.
            // Pixel 4 holds 108 to 111 in the four frames and sums to 0 + 0 + 0 + 1, which
            // truncates to 0; pixel 5 holds 110 to 113 and gives 6 / 4 = 1.
            for (std::uint32_t k = 0; k < 4; ++k)
                sum += 100 + 2 * i + k < 110 ? 0 : 100 + 2 * i + k - 110;
            EXPECT_EQ(m.pixels[i], sum / 4) << "pixel " << i << ", first " << frames.front();
        }
    }
}

TEST_F(Masters, FlatWithABiasAloneIsNotCorrected) {
    const std::string bias = image("mbias.fit", caltest::flat_image(6, 4, 100));
    const std::string out = dir.file("mflat.fit");
    // Taking the bias off would give 19901. With a bias but no dark, make_Mflat leaves the mean at
    // 20001.
    ASSERT_TRUE(
        stacker.make_Mflat(out, {frame("f1.fit", 20000), frame("f2.fit", 20002)}, bias, ""));
    EXPECT_EQ(caltest::read_fits(out).at(0, 0), 20001u);
}

TEST_F(Masters, FailuresAndTheirMessages) {
    const std::string out = dir.file("m.fit");
    const std::string small = image("small.fit", caltest::flat_image(5, 4, 10));
    const std::string f1 = frame("f1.fit", 100), f2 = frame("f2.fit", 100);
    const std::string missing = dir.file("nothere.fit");
    struct Case {
        const char* what;
        std::function<bool()> run;
        std::vector<std::string> messages;
    };
    // The runs are stored as functions so that each starts only after the loop has reset the
    // Recorder. An empty list or output name fails without a message; the other cases name the
    // file concerned.
    const std::vector<Case> cases{
        {"empty list", [&] { return stacker.make_Mbias(out, {}); }, {}},
        {"empty name", [&] { return stacker.make_Mbias("", {f1}); }, {}},
        {"no frame readable",
         [&] {
             // A name listed twice is tried and reported twice, and both count in the 2 of the
             // closing message.
             return stacker.make_Mbias(out, {missing, missing});
         },
         {"Skipped " + missing + ": it could not be read",
          "Skipped " + missing + ": it could not be read",
          "None of the 2 frames could be read, no master written"}},
        {"frame of another size",
         [&] {
             // A readable frame of another size ends the run, where an unreadable one would only
             // be skipped.
             return stacker.make_Mbias(out, {f1, small, f2});
         },
         {incompatible + ": " + small + " is 5 x 4, the first frame 6 x 4"}},
        {"dark: missing bias",
         [&] { return stacker.make_Mdark(out, {f1}, missing); },
         {"Master bias file does not exist:\n" + missing}},
        {"dark: bias of another size",
         [&] { return stacker.make_Mdark(out, {f1}, small); },
         {incompatible + ": " + small + " is 5 x 4, the first frame 6 x 4"}},
        {"flat: missing bias",
         [&] { return stacker.make_Mflat(out, {f1}, missing, ""); },
         {"Master bias file does not exist:\n" + missing}},
        {"flat: missing dark",
         [&] { return stacker.make_Mflat(out, {f1}, "", missing); },
         {"Master dark file does not exist:\n" + missing}},
        {"flat: bias of another size",
         [&] { return stacker.make_Mflat(out, {f1}, small, ""); },
         {incompatible + ": " + small + " is 5 x 4, the first frame 6 x 4"}},
        {"flat: dark of another size",
         [&] { return stacker.make_Mflat(out, {f1}, "", small); },
         {incompatible + ": " + small + " is 5 x 4, the first frame 6 x 4"}},
    };
    for (const Case& c : cases) {
        rec = Recorder();
        EXPECT_FALSE(c.run()) << c.what;
        EXPECT_EQ(rec.messages, c.messages) << c.what;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.what;
    }
}

TEST_F(Masters, AMasterThatIsNotAnImageIsIgnored) {
    const std::string junk = dir.file("junk.fit");
    lutest::write_file(junk, "this is not a FITS file");
    const std::string out = dir.file("mdark.fit");
    // The master exists but holds no image, so the run goes on without that correction and the
    // mean of 500 and 502 stays 501. A path that does not exist makes these calls fail instead.
    ASSERT_TRUE(stacker.make_Mdark(out, {frame("d1.fit", 500), frame("d2.fit", 502)}, junk));
    EXPECT_EQ(caltest::read_fits(out).at(0, 0), 501u);
    ASSERT_TRUE(stacker.make_Mflat(out, {frame("f1.fit", 500)}, junk, junk));
    EXPECT_EQ(caltest::read_fits(out).at(0, 0), 500u);
}

TEST_F(Masters, ColourFramesAreCombinedAndSavedAsGrey) {
    // A row of 5 RGB pixels takes 15 bytes, which BMP pads to 16, so a reader that missed the
    // padding would shift the colours.
    const auto made =
        lutest::run_python("import sys\nfrom PIL import Image\n"
                           "Image.new('RGB', (5, 3), (200, 100, 50)).save(sys.argv[1])\n"
                           "Image.new('RGB', (5, 3), (10, 20, 30)).save(sys.argv[2])\n",
                           {dir.file("a.bmp"), dir.file("b.bmp")});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string out = dir.file("mbias.fit");
    ASSERT_TRUE(stacker.make_Mbias(out, {dir.file("a.bmp"), dir.file("b.bmp")}));
    const Image m = caltest::read_fits(out);
    ASSERT_EQ(m.width, 5);
    // grey 0.299 R + 0.587 G + 0.114 B, truncated: 124 and 18
    EXPECT_EQ(m.pixels, std::vector<std::uint32_t>(15, (124 + 18) / 2));
}

TEST_F(Masters, CancellationWritesNothing) {
    const std::string out = dir.file("mbias.fit");
    // Asks to stop after the first step, where a full run over three frames makes two. The partial
    // sum is dropped and the call returns false, as for a failure.
    rec.cancel_after = 1;
    EXPECT_FALSE(
        stacker.make_Mbias(out, {frame("b1.fit", 1), frame("b2.fit", 2), frame("b3.fit", 3)}));
    EXPECT_EQ(rec.steps, 1);
    EXPECT_FALSE(std::filesystem::exists(out));
}

} // namespace
