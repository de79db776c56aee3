// The synthetic frame generator that the calibration and registration tests
// rely on: its files, its truth and its signatures, read back with astropy.
#include "testsupport.h"

#include <gtest/gtest.h>

namespace {

// Takes the arguments by value, since the program path is inserted in front of them before the
// run.
lutest::CommandResult starfield(std::vector<std::string> args) {
    args.insert(args.begin(), lutest::program("lustarfield"));
    return lutest::run(args);
}

TEST(Starfield, SameSeedSameFilesAndTheTruthMapsTheStars) {
    lutest::TempDir dir;
    // Names no seed, so runs a and b share the default one while c asks for seed 2.
    const std::vector<std::string> common{
        "--count",        "3", "--width",     "320",  "--height", "240", "--hot", "5",
        "--max-rotation", "3", "--max-scale", "0.01", "--bitpix", "32"};
    // Appends the common options after those of the caller, which keeps the subcommand first.
    auto with = [&](std::vector<std::string> a) {
        a.insert(a.end(), common.begin(), common.end());
        return a;
    };
    // Runs a and b differ only in folder and thread count. Their last frame and truth file must
    // match byte for byte, so neither the split between threads nor the output path may leave a
    // trace in them.
    ASSERT_EQ(starfield(with({"lights", "-o", dir.file("a"), "--threads", "1"})).status, 0);
    ASSERT_EQ(starfield(with({"lights", "-o", dir.file("b"), "--threads", "3"})).status, 0);
    ASSERT_EQ(starfield(with({"lights", "-o", dir.file("c"), "--seed", "2"})).status, 0);
    EXPECT_EQ(lutest::read_file(dir.file("a/light_0003.fit")),
              lutest::read_file(dir.file("b/light_0003.fit")));
    EXPECT_NE(lutest::read_file(dir.file("a/light_0003.fit")),
              lutest::read_file(dir.file("c/light_0003.fit")));
    EXPECT_EQ(lutest::read_file(dir.file("a/truth.json")),
              lutest::read_file(dir.file("b/truth.json")));

    // Start times lie 65 s apart, the 60 s exposure and 5 s more. Each matrix maps frame positions
    // to the reference, so its inverse predicts where a star falls in the frame. The determinant
    // must equal the squared scale, which holds for a rotation with uniform scaling. The centroid
    // of a 9 x 9 window around each of the five brightest stars must lie within 0.25 pixel of the
    // prediction; stars near the border are passed over, and at least one must remain.
    const auto r = lutest::run_python(R"(
import sys, json
import numpy as np
from astropy.io import fits
root = sys.argv[1]
t = json.load(open(root + "/truth.json"))
h = fits.getheader(root + "/light_0001.fit")
assert h["BITPIX"] == 32 and h["EXPTIME"] == 60 and h["XBINNING"] == 1 and h["YBINNING"] == 1
assert h["OBJECT"] == "SYNTH FIELD" and h["DATE-OBS"] == "2026-01-15T21:00:00.000", h
assert fits.getheader(root + "/light_0002.fit")["DATE-OBS"] == "2026-01-15T21:01:05.000"
assert t["frames"][0]["matrix"] == [[1, 0, 0], [0, 1, 0]]
flux = [s[2] for s in t["stars"]]
assert flux == sorted(flux, reverse=True) and len(flux) > 20
for k in (1, 2):
    m = np.array(t["frames"][k]["matrix"] + [[0, 0, 1]])
    assert abs(np.linalg.det(m[:2, :2]) - t["frames"][k]["scale"] ** 2) < 1e-9
    inv = np.linalg.inv(m)
    d = fits.getdata(root + "/light_%04d.fit" % (k + 1)).astype(float) - t["sky"]
    errs = []
    for X, Y, F in t["stars"][:5]:
        x, y, _ = inv @ [X, Y, 1]
        xi, yi = int(round(x)), int(round(y))
        if not (5 <= xi < 315 and 5 <= yi < 235):
            continue
        w = np.clip(d[yi - 4:yi + 5, xi - 4:xi + 5], 0, None)
        yy, xx = np.mgrid[-4:5, -4:5]
        errs.append(np.hypot((w * xx).sum() / w.sum() + xi - x, (w * yy).sum() / w.sum() + yi - y))
    assert errs and max(errs) < 0.25, errs
)",
                                      {dir.file("a")});
    EXPECT_EQ(r.status, 0) << r.err;
    // Has an independent tool check that the file conforms to FITS, beyond what astropy accepts
    // when reading.
    const auto v = lutest::run({"fitsverify", "-q", dir.file("a/light_0002.fit")});
    EXPECT_EQ(v.status, 0) << v.out << v.err;
}

TEST(Starfield, CalibrationFramesCarryTheirSignatures) {
    lutest::TempDir dir;
    const std::vector<std::string> sensor{"--width", "200", "--height", "150",
                                          "--count", "1",   "--seed",   "4"};
    auto run = [&](std::vector<std::string> a) {
        a.insert(a.end(), sensor.begin(), sensor.end());
        return starfield(a).status;
    };
    ASSERT_EQ(run({"bias", "-o", dir.file("bias"), "--bias", "900", "--read-noise", "6"}), 0);
    ASSERT_EQ(run({"dark", "-o", dir.file("dark"), "--exposure", "100", "--dark-current", "0.5"}),
              0);
    ASSERT_EQ(run({"flat", "-o", dir.file("flat"), "--level", "30000", "--vignetting", "0.4"}), 0);
    ASSERT_EQ(run({"lights", "-o", dir.file("bin"), "--binning", "2", "--hot", "50"}), 0);
    // Calls starfield directly, because run would append a second --width of 200 after the 0 under
    // test.
    ASSERT_EQ(starfield({"lights", "-o", dir.file("x"), "--width", "0"}).status, 2);
    // The dark level is 1000 + 0.5 * 100 = 1050, and a hot pixel adds its rate times 100 s. It may
    // deviate by five times the square root of the expected value, about 162 at 1050; those
    // expected at 60000 or more are not compared, as they come near the 16-bit limit. A vignetting
    // of 0.4 leaves 0.6 of the level in the corner, and binning by 2 turns 200 x 150 into 100 x
    // 75.
    const auto r = lutest::run_python(R"(
import sys, json
import numpy as np
from astropy.io import fits
root = sys.argv[1]
b = fits.getdata(root + "/bias/bias_0001.fit").astype(float)
assert abs(b.mean() - 900) < 0.5 and abs(b.std() - 6) < 0.3, (b.mean(), b.std())
d = fits.getdata(root + "/dark/dark_0001.fit").astype(float)
t = json.load(open(root + "/dark/truth.json"))
hot = np.zeros(d.shape, bool)
for x, y, rate in t["hot_pixels"]:
    hot[y, x] = True
    expected = 1050 + rate * 100
    if expected < 60000:
        assert abs(d[y, x] - expected) < 5 * np.sqrt(expected), (x, y, d[y, x], rate)
assert len(t["hot_pixels"]) == 50
assert abs(d[~hot].mean() - 1050) < 1, d[~hot].mean()
f = fits.getdata(root + "/flat/flat_0001.fit").astype(float) - 1000
assert abs(f[70:80, 95:105].mean() / 30000 - 1) < 0.01
assert abs(f[:5, :5].mean() / 30000 - 0.6) < 0.02, f[:5, :5].mean()
h = fits.getheader(root + "/bin/light_0001.fit")
assert (h["NAXIS1"], h["NAXIS2"], h["XBINNING"], h["YBINNING"]) == (100, 75, 2, 2), h
assert fits.getheader(root + "/flat/flat_0001.fit")["EXPTIME"] == 2
)",
                                      {dir.path().string()});
    EXPECT_EQ(r.status, 0) << r.err;
}

} // namespace
