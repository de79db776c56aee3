/*
 * Checks how lumkit reads and writes floating-point FITS with save and convert: scaling of integer
 * sources, exact copies of float ones, NaN, refused options, and agreement with Siril. Python
 * scripts write the sources and afterwards recompute the expected pixels with numpy. For tables of
 * cases, save_all runs the saves and builds both the script's arguments and the report it should
 * print, so a wrong case shows up as a differing line of text. The save tables are also passed
 * through fitsverify, which judges the files as FITS apart from their pixel values.
 */
#include "cli_helpers.h"

#include <gtest/gtest.h>

#include <sstream>

using clitest::lumkit;
using clitest::Strings;

namespace {

// Integer sources of every width, signed and unsigned, grey and colour, 16 x 12
// but the 16-bit colour one.
const char* const make_integer_sources = R"(
d = sys.argv[1]
y, x = np.mgrid[0:12, 0:16]
fits.PrimaryHDU((3 + 10 * x + 5 * y).astype(np.uint8)).writeto(d + "/u8.fit")
fits.PrimaryHDU((1000 + 4000 * x + 200 * y).astype(np.uint16)).writeto(d + "/u16.fit")
fits.PrimaryHDU((-3000 + 400 * x - 100 * y).astype(np.int16)).writeto(d + "/s16.fit")
fits.PrimaryHDU((10**9 + 10**8 * (x + y)).astype(np.uint32)).writeto(d + "/u32.fit")
fits.PrimaryHDU((-10**8 + 10**7 * (x - y)).astype(np.int32)).writeto(d + "/s32.fit")
Y, X = np.mgrid[0:300, 0:400]  # three planes longer than one part of the writer
rgb16 = np.stack([500 + 150 * X, 800 + 200 * Y, 65000 - 37 * X - 50 * Y]).astype(np.uint16)
fits.PrimaryHDU(rgb16).writeto(d + "/rgb16.fit")
rgb8 = np.dstack([10 + 15 * x, 20 + 18 * y, 200 - 5 * x]).astype(np.uint8)
Image.fromarray(rgb8).save(d + "/rgb8.bmp")
)";

// Floating-point sources as archives and stacking programs write them: values
// outside 0..1, negative ones, NaN, double precision, colour cubes; the last
// two larger than one chunk of the copy.
const char* const make_float_sources = R"(
d = sys.argv[1]
rng = np.random.default_rng(7)
f = (rng.normal(0.0, 1.0, (12, 16)) * 700.0 + 100.0).astype(np.float32)
f[0, 0], f[3, 5], f[11, 15] = np.nan, -1e-30, 3.4e38
fits.PrimaryHDU(f).writeto(d + "/f32.fit")
unit = rng.uniform(0.0, 1.0, (12, 16)).astype(np.float32)
unit[4, 4] = np.nan
fits.PrimaryHDU(unit).writeto(d + "/unit.fit")
fits.PrimaryHDU(rng.normal(0.0, 1.0, (500, 600)) * 1e-3 + 1.0 / 3.0).writeto(d + "/f64.fit")
cube = rng.uniform(-0.1, 1.5, (3, 300, 400)).astype(np.float32)
cube[1, 2, 2] = np.nan
fits.PrimaryHDU(cube).writeto(d + "/rgbf.fit")
)";

/// The words of `text`, split at blanks.
Strings words(const std::string& text) {
    Strings out;
    std::istringstream in(text);
    // Extraction skips runs of blanks, so an empty text gives no words and a trailing blank adds
    // no empty argument. A flag whose value contains a blank cannot be passed this way.
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

/// Runs lumkit and fails the test unless it succeeded.
void ok(const Strings& args) {
    const auto r = lumkit(args);
    // The message takes args[1] and args[2] as source and output, so the list must be a save
    // command with both in these places. The check is not fatal: the caller carries on with its
    // other cases.
    EXPECT_EQ(r.status, 0) << args[1] << " -> " << args[2] << ": " << r.err;
}

/// Runs fitsverify on every file; its report when one has errors or warnings.
std::string fitsverify(const Strings& files) {
    std::string report;
    for (const auto& f : files) {
        const auto r = lutest::run({"fitsverify", "-q", f});
        // Both signs are required, a zero status and the word OK in the output. Files that pass
        // add nothing, so callers compare the result with an empty string.
        if (r.status != 0 || r.out.find("OK") == std::string::npos)
            report += r.out + r.err;
    }
    return report;
}

/// What a table of saves leaves for the checking script: the folder and one
/// "source:output:check" item per case, the report the script prints when
/// every item is right, and the files written.
struct Saves {
    // Becomes the script's sys.argv[1:], so the folder has to stay first.
    Strings args;
    // One line per case, in the order of args, since the whole text is compared at once.
    std::string report;
    // Full paths, for fitsverify, whereas the items in args hold names relative to the folder.
    Strings outputs;
};

/// Runs `lumkit save SOURCE out_OUTPUT FLAGS` for each case {source, output,
/// flags, check}, with `common` flags before the case's own.
Saves save_all(const lutest::TempDir& dir, const std::vector<Strings>& cases,
               const std::string& common) {
    // Only the folder is filled in here; the loop appends the cases to all three members in step.
    Saves saves{{dir.path().string()}, {}, {}};
    for (const auto& c : cases) {
        // The out_ prefix lets a case use the same name for source and output, as u8.fit does,
        // without writing over a source that later cases read.
        Strings cmd{"save", dir.file(c[0]), dir.file("out_" + c[1])};
        // The two texts are joined before they are split, so a common text that is not empty must
        // end in a blank: "--bitpix -32 " and "--adu" would otherwise run together into one word.
        for (const auto& w : words(common + c[2]))
            cmd.push_back(w);
        ok(cmd);
        saves.outputs.push_back(dir.file("out_" + c[1]));
        // Must match what the script prints for the case, which is the item followed by "ok", for
        // example "u8.fit:out_u8.fit:255 ok". A colon separates the fields, so file names cannot
        // contain one, while the check may, as in "1:5000:45000".
        const std::string item = c[0] + ":out_" + c[1] + ":" + c[3];
        saves.args.push_back(item);
        saves.report += item + " ok\n";
    }
    return saves;
}

} // namespace

// For each "source:output:divisor[:black:white]", the output must be a float32
// FITS whose values are the source's divided by the divisor, or mapped
// black..white onto 0..divisor, exactly as numpy computes them.
TEST(FloatFits, IntegerSourcesAreScaledIntoFloats) {
    lutest::TempDir dir;
    clitest::python(make_integer_sources, {dir.path().string()});
    // source, output, extra flags, the check
    const std::vector<Strings> cases = {
        {"u8.fit", "u8.fit", "", "255"},
        {"u16.fit", "u16.fit", "", "65535"},
        {"s16.fit", "s16.fit", "", "65535"},
        {"u32.fit", "u32.fit", "", "4294967295"},
        {"s32.fit", "s32.fit", "", "4294967295"},
        {"rgb16.fit", "rgb16.fit", "", "65535"},
        {"rgb8.bmp", "rgb8.fit", "", "255"},
        {"u16.fit", "u16_adu.fit", "--adu", "1"},
        {"s16.fit", "s16_adu.fit", "--adu", "1"},
        {"u16.fit", "u16_levels.fit", "--black=5000 --white=45000", "1:5000:45000"},
        {"u16.fit", "u16_levels_adu.fit", "--black=5000 --white=45000 --adu", "65535:5000:45000"},
        {"s16.fit", "s16_levels.fit", "--black=-1000 --white=1000", "1:-1000:1000"},
    };
    // The highest value of u16.fit is 1000 + 4000 * 15 + 200 * 11 = 63200. Plain scaling gives
    // 63200 / 65535, about 0.964. With black 5000 and white 45000 it becomes 58200 / 40000 =
    // 1.455: values above white go beyond 1, while those below black, such as 1000, end at 0.
    const Saves saves = save_all(dir, cases, "--bitpix -32 ");
    // The expected values are computed in double precision, which holds 32-bit integers exactly,
    // and rounded to float32 once at the end. Since array_equal allows no tolerance, rounding at
    // an earlier step could fail the test. Without levels, negative samples stay negative: -4100
    // in s16.fit becomes about -0.063.
    EXPECT_EQ(clitest::python(R"(
def source(path):
    if path.endswith(".fit"):
        return fits.getdata(path).astype(np.float64)
    return np.moveaxis(np.asarray(Image.open(path)).astype(np.float64), -1, 0)

d = sys.argv[1]
for case in sys.argv[2:]:
    src, out, *k = case.split(":")
    s = source(d + "/" + src)
    with fits.open(d + "/" + out) as h:
        bitpix, o = h[0].header["BITPIX"], h[0].data
    if len(k) == 1:
        want = (s / float(k[0])).astype(np.float32)
    else:
        scale, black, white = map(float, k)
        want = (np.maximum((s - black) / (white - black), 0.0) * scale).astype(np.float32)
    found = "ok" if bitpix == -32 and o.dtype == np.dtype(">f4") and np.array_equal(o, want) else \
        "bitpix %d %s, largest difference %g" % (bitpix, o.shape, np.abs(o - want).max())
    print(case, found)
)",
                              saves.args),
              saves.report);
    EXPECT_EQ(fitsverify(saves.outputs), "");
}

TEST(FloatFits, FloatSourcesKeepTheirValuesBitForBit) {
    lutest::TempDir dir;
    clitest::python(make_float_sources, {dir.path().string()});
    // source, output, flags, what the output must hold
    const std::vector<Strings> cases = {
        {"f32.fit", "f32.fit", "", "same"},
        {"f32.fit", "f32_b32.fit", "--bitpix=-32", "same"},
        {"f32.fit", "f32_adu.fit", "--bitpix=-32 --adu", "same"},
        {"unit.fit", "unit.fit", "", "same"},
        {"f64.fit", "f64.fit", "", "same"},
        {"f64.fit", "f64_b32.fit", "--bitpix=-32", "float32"},
        {"rgbf.fit", "rgbf.fit", "", "same"},
        {"rgbf.fit", "rgbf_b32.fit", "--bitpix=-32", "same"},
    };
    // No common flags, as the cases differ in whether --bitpix is given at all: without it a float
    // source must keep its own type, double precision included.
    const Saves saves = save_all(dir, cases, "");
    // Bytes are compared and not values, because NaN is unequal to itself and a value comparison
    // would also accept a zero of the other sign. Only the "float32" case changes type, so there
    // the source is narrowed first.
    EXPECT_EQ(clitest::python(R"(
d = sys.argv[1]
for case in sys.argv[2:]:
    src, out, want = case.split(":")
    s, o = fits.getdata(d + "/" + src), fits.getdata(d + "/" + out)
    if want == "float32":
        s = s.astype(">f4")
    same = s.dtype == o.dtype and s.shape == o.shape and s.tobytes() == o.tobytes()
    print(case, "ok" if same else "is %s %s, %d values differ" % (o.dtype, o.shape,
          np.count_nonzero(~((s == o) | (np.isnan(s) & np.isnan(o))))))
)",
                              saves.args),
              saves.report);
    EXPECT_EQ(fitsverify(saves.outputs), "");
}

// The integer model sees NaN as 0: every other format is written, and a
// levelled FITS output holds the level of 0 where the NaN was.
TEST(FloatFits, NanPixelsBecomeZeroInIntegerOutput) {
    lutest::TempDir dir;
    clitest::python(make_float_sources, {dir.path().string()});
    // For these four formats success of the command is all that is checked; the pixel values are
    // looked at in the files below.
    for (const char* out : {"f.tif", "f.jpg", "f.bmp", "f.psd"})
        ok({"save", dir.file("f32.fit"), dir.file(out)});
    // Valid samples lie in 0..1 and must come out as round(value * 65535). The script leaves the
    // NaN out of that comparison with unit == unit, and looks at its pixel [4, 4] separately.
    ok({"save", dir.file("unit.fit"), dir.file("unit.tif")});
    // Black lies below 0 on purpose: a NaN taken as 0 gets the level 100 * 65535 / 1100 = 5957.7,
    // cut to 5957, whereas one taken as black would give 0. The pixel looked at, [0, 0], is NaN in
    // the source.
    ok({"save", dir.file("f32.fit"), dir.file("levels.fit"), "--bitpix", "20", "--black=-100",
        "--white=1000"});
    // The same levels in floats, where 0 maps to 100 / 1100 = 0.090909, compared to six decimals.
    ok({"save", dir.file("f32.fit"), dir.file("levels32.fit"), "--bitpix=-32", "--black=-100",
        "--white=1000"});
    EXPECT_EQ(clitest::python(R"(
d = sys.argv[1]
unit = fits.getdata(d + "/unit.fit")
t = read(d + "/unit.tif")
print("unit.tif", t[4, 4], bool((t[unit == unit] == np.round(unit[unit == unit] * 65535)).all()))
print("levels.fit", fits.getdata(d + "/levels.fit")[0, 0], "of", int(100 * 65535 / 1100))
print("levels32.fit", round(float(fits.getdata(d + "/levels32.fit")[0, 0]), 6), "of",
      round(100 / 1100, 6))
)",
                              {dir.path().string()}),
              "unit.tif 0 True\n"
              "levels.fit 5957 of 5957\n"
              "levels32.fit 0.090909 of 0.090909\n");
}

TEST(FloatFits, ConvertWritesFloatsAndKeepsFloatSources) {
    lutest::TempDir dir;
    clitest::python(make_integer_sources, {dir.path().string()});
    // Both sets can share the folder because their file names differ; writeto would fail on a name
    // already there.
    clitest::python(make_float_sources, {dir.path().string()});
    // The last word of each run is the source's name, the others are flags. The final run has
    // neither --no-stretch nor --bitpix: stretching makes new values, so the float source is then
    // written as 16-bit integers.
    const Strings runs[] = {
        {"--bitpix", "-32", "--no-stretch", "--colour", "grey", "u16.fit"},
        {"--bitpix=-32", "--adu", "--no-stretch", "--colour", "rgb", "rgb16.fit"},
        {"--bitpix=-32", "--colour", "grey", "rgb8.bmp"},
        {"--no-stretch", "--colour", "grey", "f32.fit"},
        {"--no-stretch", "--colour", "rgb", "rgbf.fit"},
        {"--colour", "grey", "unit.fit"},
    };
    for (const auto& run : runs) {
        Strings cmd{"convert", "-q", "-o", dir.file("out")};
        // All but the last word are copied, as the source's name still needs its folder.
        cmd.insert(cmd.end(), run.begin(), run.end() - 1);
        cmd.push_back(dir.file(run.back()));
        const auto r = lumkit(cmd);
        EXPECT_EQ(r.status, 0) << run.back() << ": " << r.err;
    }
    // The expected values follow from the flags: u16 is divided by 65535, rgb16 with --adu keeps
    // its numbers and changes only its type, and the unstretched float sources are byte for byte
    // the same. For the stretched rgb8 only the type and the range 0..1 are checked.
    EXPECT_EQ(clitest::python(R"(
d = sys.argv[1]
def pair(src, out):
    return fits.getdata(d + "/" + src), fits.getdata(d + "/out/" + out)
s, o = pair("u16.fit", "u16_gr.fit")
print("u16_gr", o.dtype, np.array_equal(o, (s / 65535.0).astype(np.float32)))
s, o = pair("rgb16.fit", "rgb16_rgb.fit")
print("rgb16_rgb", o.dtype, o.shape, np.array_equal(o, s.astype(np.float32)))
o = fits.getdata(d + "/out/rgb8_gr.fit")
print("rgb8_gr", o.dtype, "within 0..1" if 0.0 <= o.min() < o.max() <= 1.0 else o.max())
for src, out in (("f32.fit", "f32_gr.fit"), ("rgbf.fit", "rgbf_rgb.fit")):
    s, o = pair(src, out)
    print(out, o.dtype, s.tobytes() == o.tobytes())
print("unit_gr", fits.getdata(d + "/out/unit_gr.fit").dtype)
)",
                              {dir.path().string()}),
              "u16_gr >f4 True\n"
              "rgb16_rgb >f4 (3, 300, 400) True\n"
              "rgb8_gr >f4 within 0..1\n"
              "f32_gr.fit >f4 True\n"
              "rgbf_rgb.fit >f4 True\n"
              "unit_gr uint16\n");
}

TEST(FloatFits, FloatOptionsAreRefusedWhereTheyDoNotApply) {
    lutest::TempDir dir;
    clitest::python(make_integer_sources, {dir.path().string()});
    const std::string in = dir.file("u16.fit");
    // The cases are --adu without --bitpix, --adu with an integer --bitpix, and float samples for
    // a TIFF, spread over save and convert.
    const std::vector<Strings> runs = {
        {"save", in, dir.file("x.fit"), "--adu"},
        {"save", in, dir.file("x.fit"), "--bitpix", "20", "--adu"},
        {"save", in, dir.file("x.tif"), "--bitpix=-32"},
        {"convert", "-q", "-o", dir.file("out"), "--adu", in},
        {"convert", "-q", "-o", dir.file("out"), "--bitpix=-32", "--format", "tif", in},
    };
    for (const auto& args : runs) {
        const auto r = lumkit(args);
        EXPECT_EQ(r.status, 2) << args[2] << " " << args.back() << ": " << r.err;
        // The message has to name the option in this spelling, also when the command line had it
        // with an equals sign.
        EXPECT_NE(r.err.find("--bitpix -32"), std::string::npos) << r.err;
    }
    // Seven is the number of sources written above, six FITS files and one BMP.
    EXPECT_EQ(lutest::list_dir(dir.path()).size(), 7u) << "nothing was written";
}

// Siril's own float conversion of the same files: 8-bit and 16-bit data
// divided by 255 and 65535.
TEST(FloatFits, AgreesWithSirilsFloatConversion) {
    // Siril is optional, so a machine without it skips the test before any file is made.
    if (lutest::run({"siril-cli", "--version"}).status != 0)
        GTEST_SKIP() << "siril-cli is not installed";
    lutest::TempDir dir;
    clitest::python(make_integer_sources, {dir.path().string()});
    for (const char* name : {"u8", "u16"})
        ok({"save", dir.file(std::string(name) + ".fit"),
            dir.file(std::string("ours_") + name + ".fit"), "--bitpix=-32"});
    // HOME and the XDG folders point into the test's folder, which keeps Siril away from the
    // user's own configuration. With check=True a failed Siril run ends the script and so fails
    // the test. The tolerance of 2e-7 is a few float32 steps near 1, yet dividing by 65536 instead
    // of 65535 would shift the value 63200 by about 1.5e-5 and be caught.
    EXPECT_EQ(clitest::python(R"(
import os, subprocess
d = sys.argv[1]
env = dict(os.environ, HOME=d, XDG_CONFIG_HOME=d + "/config", XDG_CACHE_HOME=d + "/cache")
for name in ("u8", "u16"):
    with open(d + "/float.ssf", "w") as script:
        script.write("requires 1.0.0\nset32bits\nload %s.fit\nfmul 1.0\nsave siril_%s\n" % (name, name))
    subprocess.run(["siril-cli", "-d", d, "-s", d + "/float.ssf"], env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    theirs, ours = fits.getdata(d + "/siril_%s.fit" % name), fits.getdata(d + "/ours_%s.fit" % name)
    print(name, theirs.dtype, ours.dtype, float(np.abs(theirs - ours).max()) < 2e-7)
)",
                              {dir.path().string()}),
              "u8 >f4 >f4 True\n"
              "u16 >f4 >f4 True\n");
}
