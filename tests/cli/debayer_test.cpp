#include "cli_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using clitest::lumkit;
using clitest::Strings;

namespace {

// mosaic(name, pattern, xoff, yoff, order, rows): a colour sensor's frame of a smooth colour
// image (truth(rows), red, green and blue planes in stored row order), written the way capture
// programs write it: BAYERPAT gives the colours from the top row of the picture (the first
// stored row, or the last one with ROWORDER = 'BOTTOM-UP'), shifted by XBAYROFF and YBAYROFF.
const char* const mosaic = R"(
def truth(rows):
    y, x = np.mgrid[0:rows, 0:24]
    return np.stack([4000 + 300 * x + 100 * y, 9000 + 150 * x + 250 * y, 20000 - 200 * x + 80 * y])

def mosaic(folder, name, pattern, xoff, yoff, order, rows):
    t = truth(rows)
    m = np.zeros((rows, 24), dtype=np.uint16)
    for r in range(rows):
        top = rows - 1 - r if order == "BOTTOM-UP" else r
        for c in range(24):
            m[r, c] = t["RGB".index(pattern[2 * ((top + yoff) % 2) + (c + xoff) % 2]), r, c]
    hdu = fits.PrimaryHDU(m)
    hdu.header["BAYERPAT"] = (pattern, "Bayer color pattern")
    if xoff or yoff:
        hdu.header["XBAYROFF"] = (xoff, "X offset of Bayer array")
        hdu.header["YBAYROFF"] = (yoff, "Y offset of Bayer array")
    if order:
        hdu.header["ROWORDER"] = (order, "Order of the rows in the image array")
    hdu.writeto(folder + "/" + name + ".fit")
)";

struct Layout {
    std::string name, pattern;
    int xoff, yoff;
    std::string order;
    int rows;
};

const std::vector<Layout> layouts = {
    {"rggb", "RGGB", 0, 0, "", 16},
    {"bggr", "BGGR", 0, 0, "TOP-DOWN", 16},
    {"grbg", "GRBG", 0, 0, "", 16},
    {"gbrg", "GBRG", 0, 0, "", 16},
    {"xoff", "RGGB", 1, 0, "", 16},
    {"yoff", "GRBG", 0, 1, "", 16},
    {"xyoff", "BGGR", 1, 1, "TOP-DOWN", 17},
    {"up_even", "RGGB", 0, 0, "BOTTOM-UP", 16},
    {"up_odd", "GBRG", 0, 0, "BOTTOM-UP", 17},
    {"up_off", "GRBG", 1, 1, "BOTTOM-UP", 16},
};

std::string make_mosaics(const lutest::TempDir& dir) {
    std::string code = mosaic;
    for (const Layout& l : layouts)
        code += "mosaic(sys.argv[1], '" + l.name + "', '" + l.pattern + "', " +
                std::to_string(l.xoff) + ", " + std::to_string(l.yoff) + ", " +
                (l.order.empty() ? "None" : "'" + l.order + "'") + ", " + std::to_string(l.rows) +
                ")\n";
    return clitest::python(code, {dir.path().string()});
}

// For each "output:rows:flipped", the largest difference from the truth inside the one-pixel
// border (colour planes red, green, blue as read; a picture of a BOTTOM-UP frame is compared
// with the truth's rows last to first).
const char* const check_colour = R"(
worst = 0
for case in sys.argv[2:]:
    out, rows, flipped = case.split(":")
    t = np.moveaxis(truth(int(rows)), 0, -1)
    if flipped == "1":
        t = t[::-1]
    a = read(sys.argv[1] + "/" + out).astype(float)
    if a.shape != t.shape:
        print(out, "shape", a.shape)
        continue
    worst = max(worst, np.abs(a - t)[1:-1, 1:-1].max())
print("within one ADU:", worst <= 1, "" if worst <= 1 else worst)
)";

// count frames of a colour sensor (RGGB, EXPTIME 10) of h x w pixels: a sky of red, green and
// blue 300, 500 and 800 with 40 stars, shifted from frame to frame.
void make_star_frames(const lutest::TempDir& dir, int h, int w, int count) {
    clitest::python(
        R"(
h, w, count = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rng = np.random.default_rng(7)
stars = [(rng.uniform(8, w - 16), rng.uniform(8, h - 16), rng.uniform(3000, 20000)) for _ in range(40)]
y, x = np.mgrid[-6:7, -6:7]
for i, (dx, dy) in enumerate([(3 * k % 7, 2 * k % 5) for k in range(count)]):
    sky = np.zeros((3, h, w)) + np.array([300.0, 500.0, 800.0])[:, None, None]
    for sx, sy, f in stars:
        cx, cy = int(sx + dx), int(sy + dy)
        g = f * np.exp(-((x + cx - sx - dx) ** 2 + (y + cy - sy - dy) ** 2) / 4.5)
        sky[:, cy - 6:cy + 7, cx - 6:cx + 7] += g * np.array([0.5, 1.0, 0.8])[:, None, None]
    m = np.zeros((h, w))
    m[0::2, 0::2], m[0::2, 1::2] = sky[0, 0::2, 0::2], sky[1, 0::2, 1::2]
    m[1::2, 0::2], m[1::2, 1::2] = sky[1, 1::2, 0::2], sky[2, 1::2, 1::2]
    hdu = fits.PrimaryHDU(np.clip(m, 0, 65535).astype(np.uint16))
    hdu.header["BAYERPAT"] = "RGGB"
    hdu.header["EXPTIME"] = 10.0
    hdu.writeto(sys.argv[1] + "/f%d.fit" % i)
)",
        {dir.path().string(), std::to_string(h), std::to_string(w), std::to_string(count)});
}

const Strings kMethods{"Debayer_bilinear", "Debayer_gradients", "Debayer_adaptive"};

/// Writes the colour image `t` that `scene` (numpy) makes as an RGGB mosaic
/// DIR/NAME, and `t` itself as DIR/truth.npy.
void write_rggb_scene(const lutest::TempDir& dir, const std::string& scene,
                      const std::string& name) {
    clitest::python(scene + R"(
m = t[1].copy()
m[0::2, 0::2], m[1::2, 1::2] = t[0, 0::2, 0::2], t[2, 1::2, 1::2]
hdu = fits.PrimaryHDU(m.astype(np.uint16))
hdu.header["BAYERPAT"] = "RGGB"
hdu.writeto(sys.argv[1] + "/" + sys.argv[2])
np.save(sys.argv[1] + "/truth.npy", t)
)",
                    {dir.path().string(), name});
}

/// De-mosaics DIR/NAME with each method into DIR/METHOD.fit.
void debayer_with_each_method(const lutest::TempDir& dir, const std::string& name) {
    for (const std::string& m : kMethods)
        ASSERT_EQ(lumkit({"--bayer", m, "save", "--debayer", dir.file(name), dir.file(m + ".fit")})
                      .status,
                  0);
}

} // namespace

// A linear colour gradient comes back exactly (to the rounding) inside the border, whatever the
// pattern, offsets and row order: a wrong phase would swap colours by thousands.
TEST(Debayer, MosaicBackToItsColours) {
    lutest::TempDir dir;
    make_mosaics(dir);
    Strings args{dir.path().string()};
    for (const Layout& l : layouts) {
        const auto r = lumkit({"--bayer", "Debayer_bilinear", "save", "--debayer",
                               dir.file(l.name + ".fit"), dir.file(l.name + "_rgb.fit")});
        ASSERT_EQ(r.status, 0) << l.name << ": " << r.err;
        args.push_back(l.name + "_rgb.fit:" + std::to_string(l.rows) + ":0");
    }
    // Pictures are colour too, and follow the row order.
    for (const char* name : {"grbg", "up_odd"}) {
        const std::string out = std::string(name) + ".tif";
        ASSERT_EQ(lumkit({"save", "--debayer", dir.file(std::string(name) + ".fit"), dir.file(out)})
                      .status,
                  0);
        args.push_back(out + (std::string(name) == "up_odd" ? ":17:1" : ":16:0"));
    }
    // So are batch conversions.
    ASSERT_EQ(lumkit({"--bayer", "Debayer_bilinear", "convert", "--debayer", "--format", "tif",
                      "--colour", "rgb", "--no-stretch", "-q", "-o", dir.file("cv"),
                      dir.file("yoff.fit")})
                  .status,
              0);
    args.push_back("cv/yoff_rgb.tif:16:0");
    EXPECT_EQ(clitest::python(std::string(mosaic) + check_colour, args), "within one ADU: True \n");
}

// Without --debayer, or without BAYERPAT, the frame is the monochrome mosaic it always was, and
// a mosaic written as FITS keeps its pattern; the raw options lay the values out by their own
// pattern instead of interpolating, and colour made from a mosaic carries no pattern.
TEST(Debayer, MonochromeUnlessAskedAndRawLayouts) {
    lutest::TempDir dir;
    make_mosaics(dir);
    clitest::python("fits.PrimaryHDU(fits.getdata(sys.argv[1] + '/rggb.fit')).writeto(sys.argv[1] "
                    "+ '/plain.fit')",
                    {dir.path().string()});
    ASSERT_EQ(lumkit({"save", dir.file("rggb.fit"), dir.file("kept.fit")}).status, 0);
    ASSERT_EQ(
        lumkit({"save", "--debayer", dir.file("plain.fit"), dir.file("plain_out.fit")}).status, 0);
    ASSERT_EQ(lumkit({"--bayer", "RAW_RGGB", "save", "--debayer", dir.file("grbg.fit"),
                      dir.file("raw.fit")})
                  .status,
              0);
    // A calibrated mosaic is still a mosaic and keeps its pattern.
    ASSERT_EQ(lumkit({"calibrate", "-q", "--bias", dir.file("plain.fit"), "-o", dir.file("cal"),
                      dir.file("up_off.fit")})
                  .status,
              0);
    const std::string out = clitest::python(R"(
d = sys.argv[1]
m = fits.getdata(d + "/rggb.fit").astype(int)
for name in ("kept", "plain_out"):
    a = fits.getdata(d + "/" + name + ".fit").astype(int)
    print(name, a.shape, (a == m).all())
g = fits.getdata(d + "/grbg.fit").astype(int)
raw = read(d + "/raw.fit").astype(int)
want = np.zeros(raw.shape, dtype=int)
for r, c, k in ((0, 0, 0), (0, 1, 1), (1, 0, 1), (1, 1, 2)):
    want[r::2, c::2, k] = g[r::2, c::2]
print("raw", raw.shape, (raw == want).all())
for name in ("kept.fit", "raw.fit", "cal/up_off_cal.fit"):
    h = fits.getheader(d + "/" + name)
    print(name, h.get("BAYERPAT"), h.get("XBAYROFF"), h.get("YBAYROFF"), h.get("ROWORDER"))
)",
                                            {dir.path().string()});
    EXPECT_EQ(out, "kept (16, 24) True\nplain_out (16, 24) True\nraw (16, 24, 3) True\n"
                   "kept.fit RGGB None None None\nraw.fit None None None None\n"
                   "cal/up_off_cal.fit GRBG 1 1 BOTTOM-UP\n");
}

// Every method gives a linear gradient back inside its border, also on a frame large enough to
// be de-mosaiced in bands of rows on several threads: a band's edge would show.
TEST(Debayer, EveryMethodExactOnAGradientAcrossBands) {
    lutest::TempDir dir;
    write_rggb_scene(dir, R"(
y, x = np.mgrid[0:480, 0:640]
t = np.stack([4000 + 30 * x + 20 * y, 9000 + 15 * x + 25 * y, 40000 - 20 * x + 8 * y])
)",
                     "large.fit");
    debayer_with_each_method(dir, "large.fit");
    const std::string out =
        clitest::python(R"(
t = np.load(sys.argv[1] + "/truth.npy")
for name in sys.argv[2:]:
    e = np.abs(fits.getdata(sys.argv[1] + "/" + name + ".fit").astype(float) - t)[:, 3:-3, 3:-3]
    print(name, e.max() <= 1)
)",
                        {dir.path().string(), kMethods[0], kMethods[1], kMethods[2]});
    EXPECT_EQ(out, "Debayer_bilinear True\nDebayer_gradients True\nDebayer_adaptive True\n");
}

// On a scene whose colours share their edges, as the sky's do, the methods that follow the edges
// come closer to it than the bilinear one.
TEST(Debayer, EdgeFollowingMethodsBeatBilinear) {
    lutest::TempDir dir;
    write_rggb_scene(dir, R"(
y, x = np.mgrid[0:128, 0:128]
base = 0.4 * (x > 50) + 0.3 * (x + y > 130) + 0.2 * ((x - 64) ** 2 + (y - 64) ** 2 < 625)
base += 0.1 * np.sin(x / 3.0) * np.sin(y / 4.0)
t = np.stack([4000 + 30000 * base, 6000 + 40000 * base, 3000 + 20000 * base])
)",
                     "scene.fit");
    debayer_with_each_method(dir, "scene.fit");
    const std::string out = clitest::python(R"(
t = np.load(sys.argv[1] + "/truth.npy")
def rms(name):
    e = fits.getdata(sys.argv[1] + "/" + name + ".fit").astype(float) - t
    return np.sqrt((e[:, 4:-4, 4:-4] ** 2).mean())
bilinear = rms("Debayer_bilinear")
for name in sys.argv[2:]:
    print(name, rms(name) < 0.8 * bilinear)
)",
                                            {dir.path().string(), kMethods[1], kMethods[2]});
    EXPECT_EQ(out, "Debayer_gradients True\nDebayer_adaptive True\n");
}

TEST(Debayer, HeaderShowsThePattern) {
    lutest::TempDir dir;
    make_mosaics(dir);
    const auto with = lumkit({"header", dir.file("up_off.fit")});
    EXPECT_NE(with.out.find("Bits/pix.:\t16\nBayer pattern:\tGRBG (offset 1, 1)\n"),
              std::string::npos)
        << with.out;
    EXPECT_NE(lumkit({"header", dir.file("rggb.fit")}).out.find("Bayer pattern:\tRGGB\n"),
              std::string::npos);
    clitest::make_sources(dir.path().string());
    EXPECT_EQ(lumkit({"header", dir.file("grey16.fit")}).out.find("Bayer"), std::string::npos);
}

// Three shifted frames of a colour sensor stack into one RGB FITS whose colours keep their
// balance; without --debayer the stack is monochrome, as before.
TEST(Debayer, StackGivesAnRgbStack) {
    lutest::TempDir dir;
    make_star_frames(dir, 160, 200, 3);
    const Strings frames{dir.file("f0.fit"), dir.file("f1.fit"), dir.file("f2.fit")};
    for (const char* method : {"sum", "median"}) {
        Strings cmd{"stack", "--debayer", "--method",
                    method,  "-o",        dir.file(std::string(method) + ".fit")};
        cmd.insert(cmd.end(), frames.begin(), frames.end());
        const auto r = lumkit(cmd);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    Strings grey{"stack", "-o", dir.file("grey.fit")};
    grey.insert(grey.end(), frames.begin(), frames.end());
    ASSERT_EQ(lumkit(grey).status, 0);
    const std::string out = clitest::python(R"(
for name in ("sum", "median", "grey"):
    f = fits.open(sys.argv[1] + "/" + name + ".fit")[0]
    d = f.data.astype(float)
    text = "%s NAXIS %d EXPTIME %g" % (name, f.header["NAXIS"], f.header["EXPTIME"])
    if d.ndim == 3:
        m = [np.median(d[k, 20:-20, 20:-20]) for k in range(3)]
        text += " red/green %.2f blue/green %.2f top %d" % (m[0] / m[1], m[2] / m[1], d.max())
    print(text)
)",
                                            {dir.path().string()});
    EXPECT_EQ(out, "sum NAXIS 3 EXPTIME 30 red/green 0.60 blue/green 1.60 top 65535\n"
                   "median NAXIS 3 EXPTIME 30 red/green 0.60 blue/green 1.60 top 65535\n"
                   "grey NAXIS 2 EXPTIME 30\n");
    EXPECT_EQ(lutest::list_dir(dir.path()).size(), 9u) << "frames, stacks and logs alone";
}

// Ctrl+C during a colour stack leaves neither a stack nor its colours' stacks behind.
TEST(Debayer, InterruptedColourStackLeavesNothing) {
    lutest::TempDir dir;
    make_star_frames(dir, 1200, 1600, 6);
    Strings args{lutest::program("lumkit"), "stack", "--debayer", "--method", "median", "-o",
                 dir.file("stack.fit")};
    for (const char* frame : {"f0.fit", "f1.fit", "f2.fit", "f3.fit", "f4.fit", "f5.fit"})
        args.push_back(dir.file(frame));
    const auto r = lutest::run_interrupted(args, 2);
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_EQ(lutest::list_dir(dir.path()).size(), 6u) << "the frames alone";
}

namespace {

/// Siril's de-mosaicing of `frame` (alone in its folder) into `out`, with its
/// configuration kept in the test's folder; false when it did not succeed.
bool siril_debayer(const lutest::TempDir& dir, const std::string& frame, const std::string& out) {
    const std::filesystem::path work = dir.path() / ("siril_" + frame);
    std::filesystem::create_directories(work / "out");
    std::filesystem::copy_file(dir.file(frame + ".fit"), work / "in_00001.fit");
    lutest::write_file((work / "run.ssf").string(),
                       "requires 1.0.0\nconvert cv -debayer -out=out\n");
    const std::string home = (dir.path() / "siril_home").string();
    const auto r = lutest::run({"env", "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                                "XDG_CACHE_HOME=" + home + "/.cache", "siril-cli", "-d",
                                work.string(), "-s", (work / "run.ssf").string()});
    std::error_code ec;
    std::filesystem::rename(work / "out" / "cv_00001.fit", dir.file(out), ec);
    return r.status == 0 && !ec;
}

bool have_siril() {
    return lutest::run({"siril-cli", "--version"}).status == 0;
}

} // namespace

// Siril, given the same files, finds the same colours in the same places: the same channel
// order, the same rows (its output keeps the stored order and ROWORDER), and values that differ
// only by the interpolation (its own method against ours) away from the border.
TEST(Debayer, SameColoursAsSiril) {
    if (!have_siril())
        GTEST_SKIP() << "siril-cli is not installed";
    lutest::TempDir dir;
    make_mosaics(dir);
    Strings args{dir.path().string()};
    for (const char* name : {"rggb", "gbrg", "xoff", "xyoff", "up_even", "up_odd", "up_off"}) {
        const std::string n = name;
        ASSERT_TRUE(siril_debayer(dir, n, n + "_siril.fit")) << n;
        for (const std::string& method : kMethods) {
            const std::string out = n + "_" + method + ".fit";
            ASSERT_EQ(lumkit({"--bayer", method, "save", "--debayer", dir.file(n + ".fit"),
                              dir.file(out)})
                          .status,
                      0);
            args.push_back(out + ":" + n + "_siril.fit");
        }
    }
    const std::string out = clitest::python(R"(
worst = 0.0
for case in sys.argv[2:]:
    ours, theirs = case.split(":")
    a = fits.getdata(sys.argv[1] + "/" + ours).astype(float)
    b = fits.getdata(sys.argv[1] + "/" + theirs).astype(float)
    if a.shape != b.shape or fits.getheader(sys.argv[1] + "/" + ours).get("ROWORDER") != fits.getheader(sys.argv[1] + "/" + theirs).get("ROWORDER"):
        print(case, "differs in shape or row order")
        continue
    worst = max(worst, (np.abs(a - b) / b.clip(1))[:, 3:-3, 3:-3].max())
print("within 0.5 %:", worst <= 0.005, "" if worst <= 0.005 else worst)
)",
                                            args);
    EXPECT_EQ(out, "within 0.5 %: True \n");
}
