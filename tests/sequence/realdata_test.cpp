/*
 * Converts real image files with luImageSequence::convert and checks the names, sizes and pixels
 * of what it writes. The main test runs each input through every output format, then hands the
 * source and the outputs to the Python checker, whose printed report must equal the text from
 * expected_report. The others cover separate colour planes, unusable inputs and output naming. All
 * of them need the shared test data and skip themselves without it.
 */
#include "fixtures.h"
#include "testsupport.h"

#include "lucore/luImageSequence.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

namespace {

// Reads the input with an outside reader (astropy, Pillow, LibRaw's dcraw_emu)
// and every output with astropy, Pillow or a plain PSD parse, then compares
// sizes and pixels: exactly (up to the 8- to 16-bit factor) for lossless
// outputs of 8-bit inputs, by correlation otherwise.
const char* const checker = R"(
import sys, subprocess
import numpy as np
from PIL import Image
from astropy.io import fits

src, kind, outdir, stem = sys.argv[1:5]
formats = sys.argv[5:]

def read_ppm16(data):
    parts = data.split(maxsplit=4)
    w, h = int(parts[1]), int(parts[2])
    return np.frombuffer(parts[4][: w * h * 6], dtype=">u2").reshape(h, w, 3).astype(float)

def reference():
    if kind == "fits":
        return fits.getdata(src).astype(float)
    if kind == "raw":
        ppm = subprocess.run(["dcraw_emu", "-4", "-q", "1", "-t", "0", "-Z", "-", src],
                             capture_output=True, check=True).stdout
        return read_ppm16(ppm)
    return np.asarray(Image.open(src).convert("RGB"), dtype=float)

def read_psd(path):
    data = open(path, "rb").read()
    assert data[:4] == b"8BPS"
    channels, h, w, depth = (int.from_bytes(data[12:14], "big"), int.from_bytes(data[14:18], "big"),
                             int.from_bytes(data[18:22], "big"), int.from_bytes(data[22:24], "big"))
    pos = 26
    for _ in range(3):
        pos += 4 + int.from_bytes(data[pos:pos + 4], "big")
    assert int.from_bytes(data[pos:pos + 2], "big") == 0
    planes = np.frombuffer(data[pos + 2: pos + 2 + channels * w * h * 2], dtype=">u2")
    return np.moveaxis(planes.reshape(channels, h, w), 0, -1).astype(float), 65535.0

def read_output(fmt):
    path = "%s/%s_rgb.%s" % (outdir, stem, fmt)
    if fmt == "fit":
        d = fits.getdata(path).astype(float)
        return (np.moveaxis(d, 0, -1) if d.ndim == 3 else d), 65535.0
    if fmt == "psd":
        return read_psd(path)
    im = Image.open(path)
    top = 65535.0 if im.mode.startswith("I") else 255.0
    return np.asarray(im if im.mode.startswith("I") else im.convert("RGB"), dtype=float), top

def grey(a):
    return a if a.ndim == 2 else a @ np.array([0.299, 0.587, 0.114])

def correlation(a, b):
    return np.corrcoef(a.ravel(), b.ravel())[0, 1]

ref = reference()
if kind == "pil" and ref.max() > ref.min():  # stretched between its lowest and highest sample
    ref = (ref - ref.min()) * 255.0 / (ref.max() - ref.min())
ref_top = 255.0 if kind == "pil" else max(ref.max(), 1.0)
for fmt in formats:
    out, top = read_output(fmt)
    ok = out.shape[:2] == ref.shape[:2]
    if ok and kind == "pil" and fmt != "jpg":
        ok = np.abs(out / top - ref / ref_top).max() <= 1.0 / 255 + 1e-9
    elif ok and kind == "pil":
        ok = np.abs(out / top - ref / ref_top).mean() < 0.08
    elif ok and out.ndim == 3 and ref.ndim == 3:
        ok = min(correlation(out[..., c], ref[..., c]) for c in range(3)) > 0.95
    elif ok:
        ok = correlation(grey(out), grey(ref)) > 0.99
    print(fmt, out.shape[1], out.shape[0], "ok" if ok else "MISMATCH")
)";

// The kind picks both the checker's reference reader and its tolerance. "pil" allows a difference
// of 1/255 per sample, or a mean of 0.08 for jpg; "fits" and "raw" are judged by correlation,
// above 0.95 in each colour channel or 0.99 in grey. Width and height are the size expected of
// every output.
struct Input {
    const char* file;
    const char* kind;
    int width, height;
};

const Input inputs[] = {
    {"fits-single/HorseHead.fits", "fits", 891, 893},
    {"fits-compressed/m13.fits", "fits", 300, 300},
    {"jpeg-exif/exif_from_camera_resized/Canon_40D.jpg", "pil", 100, 68},
    {"bmp/mei_24bpp-10x10.bmp", "pil", 10, 10},
    {"bmp/mei_256color-10x10.bmp", "pil", 10, 10},
    {"bmp/mei_16color-10x10.bmp", "pil", 10, 10},
    {"bmp/mei_programming.BMP", "pil", 76, 72},
    {"bmp/photoprism_example_24bit.bmp", "pil", 100, 67},
    {"bmp/photoprism_yellow_rose_32bit_topdown.bmp", "pil", 16, 12},
    {"raw/RAW_NIKON_D1.NEF", "raw", 2012, 1324},
};

// This order drives the conversions, the checker's arguments and the report lines alike. Each
// entry is also the file extension the checker opens; anything but "fit" and "psd" goes to Pillow,
// so a new format must be readable there or get its own branch.
const Strings formats = {"fit", "tif", "jpg", "bmp", "psd"};

// Has to match the checker's print line exactly, for example "fit 891 893 ok" for the first input.
// A wrong size therefore shows up as a different number as well as a MISMATCH.
std::string expected_report(const Input& in) {
    std::string text;
    for (const auto& f : formats)
        text += f + " " + std::to_string(in.width) + " " + std::to_string(in.height) + " ok\n";
    return text;
}

} // namespace

TEST(ConvertRealFiles, EveryInputToEveryFormatReadsBackInOrder) {
    if (!lutest::have_testdata())
        GTEST_SKIP() << "no shared test data";
    for (const Input& in : inputs) {
        SCOPED_TRACE(in.file);
        // A fresh folder for each input, so that a file left by an earlier one cannot pass for a
        // missing output.
        lutest::TempDir out;
        const std::string src = lutest::testdata(in.file);
        seqtest::Recorder progress;
        luImageSequence seq(&progress);
        for (const auto& f : formats) {
            luImageSequence::ConvertOptions o;
            o.extension = f;
            // Colour mode 1 adds "_rgb" to the name, which the checker's read_output expects.
            o.color_mode = 1;
            ASSERT_TRUE(seq.convert({src}, o, out.path().string() + "/"));
        }
        // convert also returns true when it skips an input, so its result alone proves nothing.
        // The Recorder lives through all five conversions, and its count reaches 5 only if each of
        // them wrote a file.
        ASSERT_EQ(progress.steps, int(formats.size())) << "the input did not open";
        // The checker rebuilds output names from the stem: HorseHead.fits is looked up as
        // HorseHead_rgb.fit, HorseHead_rgb.tif and so on.
        Strings args{src, in.kind, out.path().string(), fs::path(src).stem().string()};
        args.insert(args.end(), formats.begin(), formats.end());
        const auto r = lutest::run_python(checker, args);
        ASSERT_EQ(r.status, 0) << r.err;
        // A mismatch is recorded and the loop goes on to the next input, while the ASSERT checks
        // above end the whole test.
        EXPECT_EQ(r.out, expected_report(in));
    }
}

// Colour mode 0 writes one file per channel, and subfolders puts each in a folder named after its
// letter, as in R/Canon_40D_r.fit. The samples must be exactly 257 times the 8-bit ones, which
// maps 255 to 65535; the snippet widens to int64 first because the product would not fit a byte.
TEST(ConvertRealFiles, PlanesOfAJpegAreItsStretchedChannels) {
    if (!lutest::have_testdata())
        GTEST_SKIP() << "no shared test data";
    lutest::TempDir out;
    const std::string src = lutest::testdata("jpeg-exif/exif_from_camera_resized/Canon_40D.jpg");
    luImageSequence::ConvertOptions o;
    o.color_mode = 0;
    o.subfolders = true;
    ASSERT_TRUE(luImageSequence().convert({src}, o, out.path().string() + "/"));
    const auto r = lutest::run_python(R"(
import sys
import numpy as np
from PIL import Image
from astropy.io import fits
ref = np.asarray(Image.open(sys.argv[1]).convert("RGB"), dtype=np.int64)
for c, name in enumerate("RGB"):
    path = "%s/%s/Canon_40D_%s.fit" % (sys.argv[2], name, name.lower())
    d = fits.getdata(path).astype(np.int64)
    print(name, fits.getheader(path)["FILTER"], bool((d == ref[..., c] * 257).all()))
)",
                                      {src, out.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "R BayerRed True\nG BayerGreen True\nB BayerBlue True\n");
}

// An unusable file must neither fail the run nor stop the inputs after it, which is why the good
// bitmap comes last.
TEST(ConvertRealFiles, AFileThatIsNoImageIsSkipped) {
    if (!lutest::have_testdata())
        GTEST_SKIP() << "no shared test data";
    lutest::TempDir out;
    seqtest::Recorder progress;
    luImageSequence::ConvertOptions o;
    o.color_mode = 2;
    EXPECT_TRUE(luImageSequence(&progress).convert(
        {lutest::testdata("bmp/mei_QC.BMP"),
         lutest::testdata("fits-single/hips_Npix134_unpadded.fits"),
         lutest::testdata("bmp/mei_24bpp-10x10.bmp")},
        o, out.path().string() + "/"));
    const Strings written = seqtest::files_in(out.path().string());
    // Ties the steps to the files actually written, whatever becomes of the second input; only the
    // first and the last have a fixed outcome here.
    EXPECT_EQ(progress.steps, int(written.size()));
    EXPECT_NE(std::find(written.begin(), written.end(), "mei_24bpp-10x10_gr.fit"), written.end());
    EXPECT_EQ(std::find(written.begin(), written.end(), "mei_QC_gr.fit"), written.end());
}

TEST(ConvertRealFiles, NamesOfACameraRawInput) {
    if (!lutest::have_testdata())
        GTEST_SKIP() << "no shared test data";
    lutest::TempDir dir;
    fs::create_directories(dir.path() / "in");
    fs::create_directories(dir.path() / "out");
    const std::string in = dir.file("in/m42.cr2");
    // The target is made absolute because a relative one would be resolved from the link's own
    // folder. Keeping the link in "in" also leaves "out" with nothing but converted files.
    fs::create_symlink(fs::absolute(lutest::testdata("raw/RAW_NIKON_D1.NEF")), in);
    const std::string out = dir.file("out") + "/";
    luImageSequence::ConvertOptions o;
    o.color_mode = 1;
    ASSERT_TRUE(luImageSequence().convert({in}, o, out));
    EXPECT_EQ(seqtest::files_in(out), Strings{"m42_rgb.fit"});
}
