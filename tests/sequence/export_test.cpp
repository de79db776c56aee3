/*
 * Tests luImageSequence::AviExport, which turns each video frame into a numbered FITS file. Apart
 * from the unreadable inputs, a test first builds a video of known grey values in a temporary
 * folder, then exports it and looks at the result from outside, with astropy, fitsverify, ffmpeg
 * or a plain folder listing. What a Python snippet prints is compared as one whole string, so its
 * print lines and the expected C++ text must change together. A Recorder stands in where steps,
 * messages or cancellation matter.
 */
#include "fixtures.h"
#include "testsupport.h"

#include "lucore/luImageSequence.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using seqtest::files_in;
using seqtest::Recorder;
using Strings = std::vector<std::string>;
using ExportOptions = luImageSequence::AviExportOptions;

namespace {

/// An AVI whose frame i holds the 8-bit values value(x, y) + i (grey).
std::string make_avi(const lutest::TempDir& dir, const std::string& name, int count, int w, int h,
                     const seqtest::Pixel& value) {
    std::list<std::string> files;
    for (int i = 0; i < count; ++i) {
        files.push_back(dir.file(name + std::to_string(i) + ".fit"));
        seqtest::write_fits16(files.back(), w, h,
                              [&](int x, int y) { return (value(x, y) + i) % 256; });
    }
    // Offsets 0 and 255 with gamma 1 leave 8-bit values as they are: a pixel of 200 is still 200
    // after export. The ramp test relies on this.
    luImageSequence::AviOptions o;
    o.method = 0;
    o.offset1 = 0;
    o.offset2 = 255;
    o.gamma = 1.0;
    o.resample = -1.0;
    const std::string avi = dir.file(name + ".avi");
    // An ASSERT macro returns without a value and would not compile in a function that returns a
    // string, so a failed save is only recorded and the caller carries on.
    EXPECT_TRUE(luImageSequence().saveToAvi(files, o, avi));
    return avi;
}

// The defaults export every frame as plain grey: channel 0 is labelled Grayscale and 1 Raw_Y, and
// stretch16 multiplies the 8-bit values by 256.
ExportOptions export_options(const std::string& basename, int channel = 0, bool stretch16 = false,
                             double gamma = 1.0, double exposure = -1.0) {
    ExportOptions o;
    o.basename = basename;
    o.channel = channel;
    o.stretch16 = stretch16;
    o.gamma = gamma;
    o.frames = -1;
    o.exposure = exposure;
    return o;
}

// Stays below 256 at the sizes used here, frame number included, so the modulo in make_avi never
// wraps: 64 x 6 peaks at 3 * 63 + 7 * 5 = 224, and the fifth 24 x 10 frame at 132 + 4 = 136.
std::uint32_t diagonal(int x, int y) {
    return std::uint32_t(3 * x + 7 * y);
}

} // namespace

// The gamma goes in as e^0.5, so the COMMENT card shows 1.649 and, as user_gamma, its natural
// logarithm 0.5. BITPIX 16 with BZERO 32768 is how FITS holds unsigned 16-bit values;
// do_not_scale_image_data keeps astropy from rewriting these cards before they are printed.
TEST(AviExport, OneFileAFrameWithItsComments) {
    lutest::TempDir dir;
    const std::string avi = make_avi(dir, "v", 5, 24, 10, diagonal);
    const std::string out = dir.file("x") + "/";
    fs::create_directory(out);
    Recorder progress;
    ASSERT_TRUE(luImageSequence(&progress).AviExport(
        avi, export_options("m", 0, false, std::exp(0.5), 2.5), out));
    EXPECT_EQ(progress.steps, 5);
    EXPECT_EQ(files_in(out),
              (Strings{"m_0000.fit", "m_0001.fit", "m_0002.fit", "m_0003.fit", "m_0004.fit"}));
    const auto r = lutest::run_python(R"(
import sys
from astropy.io import fits
with fits.open(sys.argv[1], do_not_scale_image_data=True) as f:
    h = f[0].header
    print(h["BITPIX"], h["BZERO"], h["NAXIS1"], h["NAXIS2"], h["EXPTIME"])
    print("|".join(str(c) for c in h["COMMENT"][-2:]))
)",
                                      {out + "m_0003.fit"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "16 32768 24 10 2.5\ngamma=1.649 (user_gamma=0.5)|AVI_Channel=Grayscale\n");
    const auto v = lutest::run({"fitsverify", "-q", out + "m_0000.fit"});
    EXPECT_EQ(v.status, 0) << v.out;
}

// The expected value is t * (v * k / t)^(1/g), truncated, with k = 256 and t = 65535 when
// stretched, else k = 1 and t = 255. So 255 becomes 65280 in "deep" and 65418 in "curve", while
// "dark" squares the ratio and takes 128 to 64. The reversed second row shows that rows are
// neither swapped nor mirrored.
TEST(AviExport, GreyValuesAndTheirStretchAndGamma) {
    lutest::TempDir dir;
    // 256 x 2: every grey value from 0 to 255, odd rows reversed.
    const std::string avi = make_avi(dir, "ramp", 1, 256, 2,
                                     [](int x, int y) { return std::uint32_t(y ? 255 - x : x); });
    const struct {
        const char* name;
        bool stretch16;
        double gamma;
    } cases[] = {
        {"plain", false, 1.0}, {"deep", true, 1.0}, {"curve", true, 2.2}, {"dark", false, 0.5}};
    // Each case has its own basename, so the four exports share a folder without overwriting one
    // another and one Python run reads them all.
    for (const auto& c : cases)
        ASSERT_TRUE(luImageSequence().AviExport(
            avi, export_options(c.name, 0, c.stretch16, c.gamma), dir.file("")));
    const auto r = lutest::run_python(R"(
import sys, math
import numpy as np
from astropy.io import fits
for name, k, g in (("plain", 1, 1.0), ("deep", 256, 1.0), ("curve", 256, 2.2), ("dark", 1, 0.5)):
    d = fits.getdata(sys.argv[1] + "/" + name + "_0000.fit").astype(np.int64)
    t = 256 * k - 1
    want = [math.trunc(t / t ** (1 / g) * (v * k) ** (1 / g)) for v in range(256)]
    print(name, d.shape, d[0].tolist() == want, d[1].tolist() == want[::-1], d[0, 255])
)",
                                      {dir.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "plain (2, 256) True True 255\n"
                     "deep (2, 256) True True 65280\n"
                     "curve (2, 256) True True 65418\n"
                     "dark (2, 256) True True 255\n");
}

// An odd width makes row padding matter, since AVI bitmap rows end on a four-byte boundary: a
// skipped or misplaced pad byte would shear the picture.
TEST(AviExport, RoundTripOfAnOddWidthSequence) {
    lutest::TempDir dir;
    std::list<std::string> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back(dir.file("seq" + std::to_string(i) + ".fit"));
        // The largest value is 1000 + 48000 + 7200 + 8000 = 64200, in the last frame, which still
        // fits 16 bits.
        seqtest::write_fits16(files.back(), 321, 9, [i](int x, int y) {
            return std::uint32_t(1000 + 150 * x + 900 * y + 4000 * i);
        });
    }
    luImageSequence::AviOptions o;
    // Under method 2 the expected values stretch each frame between its own lowest and highest
    // pixel. In frame 0, 1000 becomes 0 and 56200 becomes 255; the results are truncated, and no
    // pixel may differ.
    o.method = 2;
    o.offset1 = 0;
    o.offset2 = 0;
    ASSERT_TRUE(luImageSequence().saveToAvi(files, o, dir.file("seq.avi")));
    ASSERT_TRUE(
        luImageSequence().AviExport(dir.file("seq.avi"), export_options("back"), dir.file("")));
    const auto r = lutest::run_python(R"(
import sys
import numpy as np
from astropy.io import fits
for i in range(3):
    a = fits.getdata(sys.argv[1] + "/seq%d.fit" % i).astype(np.float64)
    b = fits.getdata(sys.argv[1] + "/back_%04d.fit" % i).astype(np.float64)
    lo, hi = a.min(), a.max()
    k = 255.0 / (hi - lo)
    want = np.clip(np.trunc(-lo * k + k * a), 0, 255)
    print(b.shape, int(np.abs(b - want).max()))
)",
                                      {dir.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "(9, 321) 0\n(9, 321) 0\n(9, 321) 0\n");
}

// Raw mode reads the frame's bytes in stored order, one byte a pixel. AVI keeps rows bottom-up, so
// the snippet flips ffmpeg's top-down rows and takes the first 64 * 6 = 384 bytes, which are the
// two lowest rows of 192 bytes each. A width of 64 needs no row padding, so the decoded bytes
// match the stored ones.
TEST(AviExport, RawModeTakesTheStoredBytesAsSensorValues) {
    lutest::TempDir dir;
    const std::string avi = make_avi(dir, "raw", 1, 64, 6, diagonal);
    ASSERT_TRUE(luImageSequence().AviExport(avi, export_options("y", 1), dir.file("")));
    const std::string decoded = seqtest::decode_bgr24(avi);
    // decode_bgr24 returns an empty string on failure, so the size check also catches a failed
    // ffmpeg run.
    ASSERT_EQ(decoded.size(), 64u * 6 * 3);
    lutest::write_file(dir.file("decoded.raw"), decoded);
    const auto r = lutest::run_python(R"(
import sys
import numpy as np
from astropy.io import fits
w, h = 64, 6
rgb = np.frombuffer(open(sys.argv[2], "rb").read(), dtype=np.uint8).reshape(h, w * 3)
stored = rgb[::-1].reshape(-1)[: w * h].reshape(h, w)
d = fits.getdata(sys.argv[1]).astype(np.int64)
print(d.shape, bool((d == stored).all()), fits.getheader(sys.argv[1])["COMMENT"][-1])
)",
                                      {dir.file("y_0000.fit"), dir.file("decoded.raw")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "(6, 64) True AVI_Channel=Raw_Y\n");
}

TEST(AviExport, UnreadableVideosFailWithAMessage) {
    lutest::TempDir dir;
    lutest::write_file(dir.file("junk.avi"), std::string(5000, 'j'));
    for (const std::string& avi : {dir.file("junk.avi"), dir.file("missing.avi")}) {
        Recorder progress;
        EXPECT_FALSE(luImageSequence(&progress).AviExport(avi, export_options("j"), dir.file("")));
        EXPECT_EQ(progress.steps, 0);
        EXPECT_EQ(progress.messages, std::vector<std::string>{"Could not read AVI file: " + avi});
    }
    EXPECT_EQ(files_in(dir.path().string()), Strings{"junk.avi"});
}

// Frames are written several at once: a frame that cannot be written is
// reported in its place and not counted, the others are, and no staging
// name is left behind.
TEST(AviExport, AFrameThatCannotBeWrittenIsReportedInItsPlace) {
    lutest::TempDir dir;
    const std::string avi = make_avi(dir, "w", 6, 16, 8, diagonal);
    const std::string out = dir.file("out/");
    fs::create_directory(out);
    // A folder with the name of frame 2 blocks that file, while the older file at frame 4 must
    // simply be replaced.
    fs::create_directory(out + "w_0002.fit");
    lutest::write_file(out + "w_0004.fit", "an older frame");
    Recorder progress;
    // One failed frame does not fail the export: it returns true with five steps for six frames,
    // and the message comes third, where the step of frame 2 would have been.
    EXPECT_TRUE(luImageSequence(&progress).AviExport(avi, export_options("w"), out));
    EXPECT_EQ(
        progress.events,
        (Strings{"step", "step", "message could not write " + out + "w_0002.fit: Is a directory",
                 "step", "step", "step"}));
    EXPECT_EQ(files_in(out),
              (Strings{"w_0000.fit", "w_0001.fit", "w_0003.fit", "w_0004.fit", "w_0005.fit"}));
    EXPECT_NE(lutest::read_file(out + "w_0004.fit"), "an older frame");
}

TEST(AviExport, CancellationStopsTheExport) {
    lutest::TempDir dir;
    const std::string avi = make_avi(dir, "c", 12, 8, 8, diagonal);
    const std::string out = dir.file("out/");
    fs::create_directory(out);
    // cancelled() turns true after the second step, so exactly two of the twelve frames may
    // remain, and the export returns false.
    Recorder progress(2);
    EXPECT_FALSE(luImageSequence(&progress).AviExport(avi, export_options("c"), out));
    EXPECT_EQ(files_in(out), (Strings{"c_0000.fit", "c_0001.fit"}));
}
