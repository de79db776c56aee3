/*
 * Converts generated images through luImageSequence::convert and checks output names, headers,
 * pixel values and progress events. Python scripts using astropy and Pillow make or read some of
 * the images, so those results do not rest on lumkit's own reader. The output argument is a plain
 * prefix, which is why folders are passed with a trailing slash. In these tests convert returns
 * false only for a cancelled run; files that cannot be read or written show up in the Recorder
 * instead.
 */
#include "fixtures.h"
#include "testsupport.h"

#include "lucore/luHeaderSummary.h"
#include "lucore/luImageFile.h"
#include "lucore/luImageSequence.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using seqtest::files_in;
using seqtest::Recorder;
using Strings = std::vector<std::string>;

namespace {

luImageSequence::ConvertOptions options(int mode, const std::string& ext = "fit",
                                        bool stretch = true, bool subfolders = false) {
    luImageSequence::ConvertOptions o;
    o.extension = ext;
    o.color_mode = mode;
    o.auto_stretch = stretch;
    o.subfolders = subfolders;
    return o;
}

/// The bytes of a FITS file written by lumkit, without the card of its creation time.
std::string without_date(std::string bytes) {
    // A FITS header is made of 80-byte cards in blocks of 2880 bytes, so this looks at the first
    // four blocks, or 144 cards, at most. The card is overwritten with blanks of equal length,
    // which keeps every later byte in its place.
    for (std::size_t card = 0; card + 80 <= bytes.size() && card < 2880 * 4; card += 80)
        if (bytes.compare(card, 8, "DATE    ") == 0)
            bytes.replace(card, 80, 80, ' ');
    return bytes;
}

std::uint32_t ramp(int x, int y) {
    return 1000 + 7 * x + 300 * y;
}

} // namespace

TEST(Convert, OutputNamesOfTheThreeColourModes) {
    lutest::TempDir dir;
    const std::string in = dir.file("m42.fit");
    seqtest::write_fits16(in, 16, 12, ramp);
    // Mode 1 writes one colour file, 2 one grey file and 0 three planes; 7 stands for a value
    // outside these and behaves like 0. Subfolders affect only the planes, so the grey file of the
    // last case stays at the top.
    const struct {
        int mode;
        bool subfolders;
        Strings top, blue;
    } cases[] = {
        {1, false, {"m42_rgb.fit"}, {}},
        {2, false, {"m42_gr.fit"}, {}},
        {0, false, {"m42_b.fit", "m42_g.fit", "m42_r.fit"}, {}},
        {7, false, {"m42_b.fit", "m42_g.fit", "m42_r.fit"}, {}},
        {0, true, {}, {"m42_b.fit"}},
        {2, true, {"m42_gr.fit"}, {}},
    };
    for (const auto& c : cases) {
        // The s suffix keeps the runs with subfolders apart from those of the same mode without
        // them, so files from an earlier case cannot satisfy a later one.
        const std::string out =
            dir.file("out" + std::to_string(c.mode) + (c.subfolders ? "s" : "")) + "/";
        fs::create_directory(out);
        Recorder progress;
        luImageSequence seq(&progress);
        EXPECT_TRUE(seq.convert({in}, options(c.mode, "fit", true, c.subfolders), out));
        EXPECT_EQ(progress.steps, 1);
        EXPECT_EQ(files_in(out), c.top) << c.mode;
        // The test makes only the top folder, so convert has to create B, G and R itself. For the
        // other cases this expects an empty list.
        EXPECT_EQ(files_in(out + "B"), c.blue) << c.mode;
        if (c.subfolders && c.mode == 0) {
            EXPECT_EQ(files_in(out + "G"), Strings{"m42_g.fit"});
            EXPECT_EQ(files_in(out + "R"), Strings{"m42_r.fit"});
        }
    }
}

TEST(Convert, PrefixIsUsedAsItStands) {
    lutest::TempDir dir;
    const std::string in = dir.file("m42.fit");
    seqtest::write_fits16(in, 8, 8, ramp);
    luImageSequence seq;
    // With no slash at the end, x- becomes the start of the file name instead of a folder.
    EXPECT_TRUE(seq.convert({in}, options(2), dir.file("x-")));
    EXPECT_TRUE(fs::exists(dir.file("x-m42_gr.fit")));
}

TEST(Convert, PlaneImagesCarryTheInputHeaderAndTheirFilter) {
    lutest::TempDir dir;
    const std::string in = dir.file("flat.fit");
    // The input has a FILTER of its own, which each plane must replace with its colour, while
    // OBJECT and TELESCOP pass through unchanged.
    seqtest::write_fits16(in, 8, 6, ramp,
                          {{"OBJECT", "'M 42'"}, {"TELESCOP", "'C8'"}, {"FILTER", "'R'"}});
    luImageSequence seq;
    ASSERT_TRUE(seq.convert({in}, options(0, "fit", false), dir.file("")));
    const auto r = lutest::run_python(R"(
import sys
from astropy.io import fits
for plane in "bgr":
    h = fits.getheader(sys.argv[1] + "/flat_" + plane + ".fit")
    print(plane, h["FILTER"], h["OBJECT"], h["TELESCOP"], h["NAXIS1"], h["NAXIS2"])
)",
                                      {dir.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The planes keep the full 8 x 6 size of the input; they are not reduced to a quarter of the
    // pixels.
    EXPECT_EQ(r.out, "b BayerBlue M 42 C8 8 6\n"
                     "g BayerGreen M 42 C8 8 6\n"
                     "r BayerRed M 42 C8 8 6\n");
}

TEST(Convert, PlanesSplitBlueGreenRedOfAColourImage) {
    lutest::TempDir dir;
    const std::string in = dir.file("c.bmp");
    // Red depends only on x, green only on y and blue on both, so swapped planes, swapped axes or
    // a picture turned upside down would each change the printed numbers.
    const auto made = lutest::run_python(R"(
import sys
from PIL import Image
im = Image.new("RGB", (5, 4))
for y in range(4):
    for x in range(5):
        im.putpixel((x, y), (10 * x, 20 * y, 3 + x + y))
im.save(sys.argv[1])
)",
                                         {in});
    ASSERT_EQ(made.status, 0) << made.err;
    luImageSequence seq;
    ASSERT_TRUE(seq.convert({in}, options(0, "fit", false), dir.file("")));
    // Prints the first row and the second column of each plane. In blue, for example, the first
    // row starts at 3 * 257 = 771 and the second column at 4 * 257 = 1028.
    const auto r = lutest::run_python(R"(
import sys
from astropy.io import fits
for plane in "rgb":
    d = fits.getdata(sys.argv[1] + "/c_" + plane + ".fit")
    print(plane, d.shape, d[0].tolist(), d[:, 1].tolist())
)",
                                      {dir.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // 8-bit samples widened x 257 into the 16-bit planes.
    EXPECT_EQ(r.out, "r (4, 5) [0, 2570, 5140, 7710, 10280] [2570, 2570, 2570, 2570]\n"
                     "g (4, 5) [0, 0, 0, 0, 0] [0, 5140, 10280, 15420]\n"
                     "b (4, 5) [771, 1028, 1285, 1542, 1799] [1028, 1285, 1542, 1799]\n");
}

TEST(Convert, ThirtyTwoBitFitsWithStretchIsWrittenAsUnsignedSixteenBit) {
    lutest::TempDir dir;
    const std::string in = dir.file("deep.fit");
    // The values run from 100000 to 1075000 in steps of 25000, all beyond 16 bits, so they cannot
    // be stored without scaling.
    const auto made = lutest::run_python(R"(
import sys, numpy as np
from astropy.io import fits
d = (np.arange(40, dtype=np.int32).reshape(5, 8) * 25000 + 100000).astype(np.int32)
fits.PrimaryHDU(d).writeto(sys.argv[1])
)",
                                         {in});
    ASSERT_EQ(made.status, 0) << made.err;
    luImageSequence seq;
    ASSERT_TRUE(seq.convert({in}, options(2), dir.file("")));
    // The stored header is read with scaling turned off, because BITPIX 16 with BZERO 32768 is how
    // FITS marks unsigned 16-bit data. The pixels are then read with the offset applied.
    const auto r = lutest::run_python(R"(
import sys
from astropy.io import fits
with fits.open(sys.argv[1], do_not_scale_image_data=True) as f:
    h = f[0].header
    print(h["BITPIX"], h.get("BZERO"))
d = fits.getdata(sys.argv[1]).astype(int)
print(d.min(), d.max(), d[0, 1], d[2, 0])
)",
                                      {dir.file("deep_gr.fit")});
    ASSERT_EQ(r.status, 0) << r.err;
    // (v - min) * 65535 / (max - min), truncated: pixel 1 is 25000 above the minimum.
    EXPECT_EQ(r.out, "16 32768\n0 65535 1680 26886\n");
}

TEST(Convert, UnreadableFilesAreSkippedWithoutAStep) {
    lutest::TempDir dir;
    lutest::write_file(dir.file("junk.fit"), "SIMPLE  = nonsense");
    lutest::write_file(dir.file("empty.jpg"), "");
    const std::string good = dir.file("good.fit");
    seqtest::write_fits16(good, 4, 4, ramp);
    const std::string out = dir.file("out/");
    fs::create_directory(out);
    {
        Recorder progress;
        luImageSequence seq(&progress);
        // The result is true even though no file could be read, so a caller has to look at the
        // steps to learn whether anything was converted.
        EXPECT_TRUE(
            seq.convert({dir.file("missing.fit"), dir.file("junk.fit"), dir.file("empty.jpg")},
                        options(2), out));
        EXPECT_EQ(progress.steps, 0);
        EXPECT_TRUE(progress.messages.empty());
        EXPECT_TRUE(files_in(out).empty());
    }
    Recorder progress;
    luImageSequence seq(&progress);
    EXPECT_TRUE(
        seq.convert({dir.file("junk.fit"), good, dir.file("missing.fit")}, options(2), out));
    EXPECT_EQ(progress.steps, 1);
    EXPECT_EQ(files_in(out), Strings{"good_gr.fit"});
    // An empty list is a success here, whereas saveToAvi returns false for one.
    EXPECT_TRUE(luImageSequence().convert({}, options(0), out));
}

TEST(Convert, UnwritableOutputIsReportedAndNotCounted) {
    lutest::TempDir dir;
    const std::string in = dir.file("a.fit");
    seqtest::write_fits16(in, 4, 4, ramp);
    lutest::write_file(dir.file("plain"), "x");
    // The first prefix runs through a plain file and the second through folders that do not exist,
    // so no mode can create its output.
    for (const std::string& out : {dir.file("plain/"), dir.file("nowhere/deeper/")}) {
        for (int mode : {0, 1, 2}) {
            Recorder progress;
            luImageSequence seq(&progress);
            EXPECT_TRUE(seq.convert({in}, options(mode, "tif", true, true), out));
            EXPECT_EQ(progress.steps, 0);
            ASSERT_FALSE(progress.messages.empty());
            // Only the start of the first message is compared, since the rest of the path and the
            // system's reason depend on the case.
            EXPECT_EQ(progress.messages.front().rfind("could not write " + out, 0), 0u);
        }
    }
    EXPECT_EQ(files_in(dir.path().string()), (Strings{"a.fit", "plain"}));
}

// Many inputs at once: what each one reports comes together and in list
// order, whichever finishes first, and the outputs are those of a run of
// one file at a time.
TEST(Convert, SeveralFilesAtOnceReportInListOrder) {
    lutest::TempDir dir;
    const std::string out = dir.file("out/"), alone = dir.file("alone/");
    fs::create_directory(out);
    fs::create_directory(alone);
    std::list<std::string> files;
    Strings expected, written;
    for (int i = 0; i < 24; ++i) {
        const std::string name = "f" + std::to_string(i);
        files.push_back(dir.file(name + ".fit"));
        const std::string output = out + name + "_gr.fit";
        // Picks files 3, 8, 13, 18 and 23. The odd ones are written as junk and the even ones are
        // left missing, so neighbouring failures have different reasons.
        if (i % 5 == 3) {
            // Missing, or no FITS: each keeps the reason of its own open.
            if (i % 2)
                lutest::write_file(files.back(), "SIMPLE  = nonsense " + name);
            // The file is opened here first so that the failure message asked for next is the one
            // belonging to this path.
            EXPECT_EQ(luImageFile::open(files.back()), nullptr);
            expected.push_back("skipped " + files.back() + " because " +
                               lu_open_failure_message(files.back()));
            continue;
        }
        // Large and small frames, so that later files can finish first.
        const int w = i % 2 ? 8 : 400;
        // Scaling by i gives the files different contents. File 0 becomes all zero, so it also
        // covers stretching a frame whose minimum equals its maximum.
        seqtest::write_fits16(files.back(), w, w, [i](int x, int y) { return ramp(x, y) * i; });
        // Picks files 5, 12 and 19, none of which was taken by the branch above. A folder already
        // sits at the output path, so reading succeeds and writing fails: a message comes first,
        // then a skip without a reason, and no step.
        if (i % 7 == 5) {
            fs::create_directory(output);
            expected.push_back("message could not write " + output + ": Is a directory");
            expected.push_back("skipped " + files.back());
            continue;
        }
        expected.push_back("step");
        written.push_back(name + "_gr.fit");
        // Converts the same file in a run of its own, as the reference that the output of the
        // shared run is compared with below.
        ASSERT_TRUE(luImageSequence().convert({files.back()}, options(2), alone));
    }
    Recorder progress;
    EXPECT_TRUE(luImageSequence(&progress).convert(files, options(2), out));
    // The events are compared as one ordered list, so a late report from a large file, or one
    // mixed into another file's events, fails the test.
    EXPECT_EQ(progress.events, expected);
    // The names were gathered in numeric order but are compared with a sorted listing, where
    // f10_gr.fit comes before f2_gr.fit.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(files_in(out), written) << "no output is left under a staging name";
    for (const auto& name : written)
        EXPECT_EQ(without_date(lutest::read_file(out + name)),
                  without_date(lutest::read_file(alone + name)))
            << name;
}

TEST(Convert, CancellationStopsBeforeTheNextFile) {
    lutest::TempDir dir;
    Strings names;
    std::list<std::string> files;
    for (int i = 0; i < 12; ++i) {
        files.push_back(dir.file("f" + std::to_string(i) + ".fit"));
        seqtest::write_fits16(files.back(), 4, 4, ramp);
    }
    const std::string out = dir.file("out/");
    fs::create_directory(out);
    Recorder progress(2);
    luImageSequence seq(&progress);
    // Cancelling makes convert return false. Both finished files have all three planes and the
    // third file has none, so no input is left half converted.
    EXPECT_FALSE(seq.convert(files, options(0), out));
    EXPECT_EQ(progress.steps, 2);
    EXPECT_EQ(files_in(out),
              (Strings{"f0_b.fit", "f0_g.fit", "f0_r.fit", "f1_b.fit", "f1_g.fit", "f1_r.fit"}));
}

// The bytes of TIFF outputs as earlier versions wrote them: a frame larger
// than one read and one output block, in every mode.
TEST(Convert, TiffOutputsKeepTheirEarlierBytes) {
    lutest::TempDir dir;
    const std::string in = dir.file("frame.fit");
    seqtest::write_fits16(in, 700, 500, [](int x, int y) {
        // The remainder plus 200 keeps the samples between 200 and 60199, inside 16 bits but short
        // of the full range, so stretching changes them.
        return std::uint32_t((31LL * x * x + 977LL * y + 7LL * x * y) % 60000 + 200);
    });
    // This is the 64-bit FNV-1a hash: each byte is XORed in before the multiplication, which wraps
    // modulo 2^64. The loop variable is unsigned because a negative char would be sign-extended
    // and alter the upper bits.
    auto fnv1a = [](const std::string& bytes) {
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (const unsigned char c : bytes)
            h = (h ^ c) * 0x100000001b3ull;
        return h;
    };
    // Shared by two cases: for this single-channel input, each of the three stretched planes must
    // equal the stretched grey file byte for byte.
    const std::uint64_t stretched_grey = 0xad2da36ab39cd1a5ull;
    const struct {
        int mode;
        bool stretch;
        Strings names;
        std::uint64_t hash;
    } cases[] = {
        {2, true, {"frame_gr.tif"}, stretched_grey},
        {2, false, {"frame_gr.tif"}, 0xe3c9b4047e94c693ull},
        {1, true, {"frame_rgb.tif"}, 0x6ebbd76fc636fdd9ull},
        {0, true, {"frame_b.tif", "frame_g.tif", "frame_r.tif"}, stretched_grey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.stretch ? " stretched" : ""));
        // Mode and stretch together name the folder, for example out21 and out20, so the two grey
        // runs do not write to the same place.
        const std::string out =
            dir.file("out" + std::to_string(c.mode) + std::to_string(c.stretch));
        fs::create_directory(out);
        Recorder r;
        luImageSequence seq(&r);
        ASSERT_TRUE(seq.convert({in}, options(c.mode, "tif", c.stretch), out + "/"));
        ASSERT_EQ(files_in(out), c.names);
        for (const auto& name : c.names)
            EXPECT_EQ(fnv1a(lutest::read_file(out + "/" + name)), c.hash) << name;
    }
}
