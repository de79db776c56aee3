// The whole calibration chain on synthetic frames with a known truth: the
// masters and calibrated lights are recomputed independently with numpy
// (read back with astropy) and compared with the true sky.
#include "fits_fixture.h"
#include "testsupport.h"

#include "lucore/luImageStacker.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using Names = std::list<std::string>;

// Kept as text because they go straight onto the command line. The Python code of the binned test
// repeats the numbers, as the shape (192, 256) and the limits 252 and 188, so both have to change
// together.
const char* const width = "256";
const char* const height = "192";

// A directory is iterated in no particular order. Sorting gives the stacker the order of the
// Python side's sorted(glob), so that the k-th output is compared with the k-th light and its
// truth image; the extension test leaves truth.json out.
Names fits_in(const std::string& dir) {
    Names files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".fit")
            files.push_back(e.path().string());
    files.sort();
    return files;
}

void generate(const std::vector<std::string>& args) {
    std::vector<std::string> argv{lutest::program("lustarfield")};
    argv.insert(argv.end(), args.begin(), args.end());
    // The checks take the hot pixels listed for the dark as those of the flats and lights too, so
    // size, seed and hot count are the same in every run.
    for (const char* a : {"--width", width, "--height", height, "--seed", "7", "--hot", "40"})
        argv.push_back(a);
    const lutest::CommandResult r = lutest::run(argv);
    ASSERT_EQ(r.status, 0) << r.err;
}

// numpy versions of the rules, shared by the checks below.
const char* const reference = R"(
import sys, json
import numpy as np
from astropy.io import fits
def load(p):
    return fits.getdata(p).astype(np.int64)
def mean_of(paths, correct=None):
    s = 0
    for p in paths:
        f = load(p)
        if correct is not None:
            f = np.maximum(f - correct, 0)
        s = s + f
    return s // len(paths)
def hot_of(dark, offset=1000):
    return (dark > offset + 2 * int(dark.mean())).ravel()
def repair(img, hot):
    h, w = img.shape
    v = img.ravel().copy()
    n = v.size
    for i in np.flatnonzero(hot):
        js = [i + dy * w + dx for dy in range(-2, 3) for dx in range(-2, 3)]
        js = [j for j in js if 0 <= j < n and not hot[j]]
        v[i] = sum(int(v[j]) for j in js) // len(js) if js else 0
    return v.reshape(h, w)
def same(name, ours, expected):
    bad = np.count_nonzero(ours != expected)
    if bad:
        print(name, bad, "pixels differ", file=sys.stderr)
        sys.exit(1)
)";

// The frames are generated once and shared by the tests, which therefore write their masters and
// outputs under names of their own, such as mbias.fit and mbias2.fit. The directory is held by
// pointer so that it is made before the first test and removed after the last.
class Chain : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new lutest::TempDir;
        generate({"bias", "-o", d("bias"), "--count", "5"});
        generate({"dark", "-o", d("dark"), "--count", "5", "--exposure", "20"});
        generate({"flat", "-o", d("flat"), "--count", "5", "--exposure", "2"});
        generate({"lights", "-o", d("lights"), "--count", "3", "--exposure", "60",
                  "--calibration-signatures", "--stars", "30", "--truth-sky", d("sky")});
        generate({"lights", "-o", d("binned"), "--count", "2", "--exposure", "60", "--binning", "2",
                  "--calibration-signatures", "--stars", "30", "--truth-sky", d("bsky")});
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static std::string d(const std::string& name) { return dir->file(name); }

    // The code is run after the shared reference functions. An assert that fails, or same()
    // finding one differing pixel, ends Python with a non-zero status, and its output becomes the
    // failure message.
    static void check(const std::string& code, const std::vector<std::string>& args) {
        const lutest::CommandResult r = lutest::run_python(std::string(reference) + code, args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    }

    static lutest::TempDir* dir;
};

lutest::TempDir* Chain::dir = nullptr;

TEST_F(Chain, MastersAndCalibratedLightsMatchTheRulesAndTheTruth) {
    caltest::Recorder rec;
    luImageStacker stacker(&rec);
    const std::string mbias = d("mbias.fit"), mdark = d("mdark.fit"), mflat = d("mflat.fit");
    ASSERT_TRUE(stacker.make_Mbias(mbias, fits_in(d("bias"))));
    ASSERT_TRUE(stacker.make_Mdark(mdark, fits_in(d("dark")), mbias));
    ASSERT_TRUE(stacker.make_Mflat(mflat, fits_in(d("flat")), mbias, mdark));
    // Three masters of five frames make 12 steps, not 15, which fits one step fewer than frames
    // for each master.
    EXPECT_EQ(rec.steps, 12);
    const std::string out = d("cal") + "/";
    std::filesystem::create_directory(d("cal"));
    Names written;
    ASSERT_TRUE(stacker.calibrate_Light(fits_in(d("lights")), mbias, mdark, mflat, out,
                                        luImageStacker::default_names, written));
    EXPECT_EQ(written, (Names{out + "light_0001_cal.fit", out + "light_0002_cal.fit",
                              out + "light_0003_cal.fit"}));
    EXPECT_TRUE(rec.messages.empty());

    // Masters and lights must match to the pixel, so the order of truncation counts. The 20 s dark
    // is scaled by 2 / 20 = 0.1 for the flats and by 60 / 20 = 3 for the lights, and truncated
    // before it is subtracted. Bias and dark come off a light in two steps that each stop at 0,
    // then the flat is applied, and hot pixels are repaired last from values already divided.
    // Where the flat is 0 or the quotient reaches 65536, the undivided value stays.
    check(R"(
root = sys.argv[1]
import glob
def files(sub):
    return sorted(glob.glob(root + "/" + sub + "/*.fit"))
bias = mean_of(files("bias"))
same("master bias", load(root + "/mbias.fit"), bias)
truth = json.load(open(root + "/bias/truth.json"))
assert abs(bias.mean() - truth["bias"]) < 1.0, bias.mean()
assert abs(load(files("bias")[0]).std() - truth["read_noise"]) < 0.5
dark = np.maximum(mean_of(files("dark")) - bias, 0)
same("master dark", load(root + "/mdark.fit"), dark)
hot = hot_of(dark)
h, w = dark.shape
listed = {y * w + x for x, y, r in json.load(open(root + "/dark/truth.json"))["hot_pixels"]}
assert set(np.flatnonzero(hot)) == listed, "hot pixels found differ from the truth"
remove = np.trunc(dark * (2.0 / 20.0)).astype(np.int64) + bias
flat = repair(mean_of(files("flat"), remove), hot)
same("master flat", load(root + "/mflat.fit"), flat)
scaled = np.trunc(dark * (60.0 / 20.0)).astype(np.int64)
fm = int(flat.mean())
sky_truth = json.load(open(root + "/lights/truth.json"))
rm = sky_truth["response_mean"]
for k, light in enumerate(files("lights")):
    u = np.maximum(np.maximum(load(light) - bias, 0) - scaled, 0).astype(np.float64)
    x = np.where(flat != 0, fm * u / np.where(flat == 0, 1, flat), u)
    u = np.where((flat != 0) & (x < 65536), np.trunc(x), u).astype(np.int64)
    u = repair(u, hot)
    ours = load(root + "/cal/light_%04d_cal.fit" % (k + 1))
    same("calibrated light %d" % (k + 1), ours, u)
    sky = fits.getdata(root + "/sky/light_%04d.fit" % (k + 1)).astype(np.float64) * rm
    res = ours - sky
    calm = sky < np.median(sky) * 1.05
    noise = np.sqrt(np.median(sky) + 64)
    assert abs(res[calm].mean()) < 3, ("offset", res[calm].mean())
    assert res[calm].std() < 1.3 * noise, ("noise", res[calm].std(), noise)
    assert np.abs(res.ravel()[hot]).max() < 6 * noise, "a hot pixel is left"
)",
          {dir->path().string()});
}

TEST_F(Chain, BinnedLightsAgainstUnbinnedMasters) {
    luImageStacker stacker;
    const std::string mbias = d("mbias2.fit"), mdark = d("mdark2.fit"), mflat = d("mflat2.fit");
    ASSERT_TRUE(stacker.make_Mbias(mbias, fits_in(d("bias"))));
    ASSERT_TRUE(stacker.make_Mdark(mdark, fits_in(d("dark")), mbias));
    ASSERT_TRUE(stacker.make_Mflat(mflat, fits_in(d("flat")), mbias, mdark));
    const std::string out = d("bcal") + "/";
    std::filesystem::create_directory(d("bcal"));
    Names written;
    ASSERT_TRUE(stacker.calibrate_Light(fits_in(d("binned")), mbias, mdark, mflat, out,
                                        luImageStacker::iris_names, written));
    EXPECT_EQ(written, (Names{out + "light_cal_1.fit", out + "light_cal_2.fit"}));
    // The resampled lights are compared with a blocky enlargement of the sky, not pixel for pixel,
    // hence the medians over calm sky and the margin of 4 pixels. 1.4826 times the median absolute
    // deviation estimates the standard deviation of normal noise. Only hot pixels at odd x and y
    // are examined: (7, 5) lies in binned pixel (3, 2), which reaches outputs 6 to 8 across and 4
    // to 6 down. At least three such pixels must turn up, or the check would prove little.
    check(R"(
root = sys.argv[1]
rm = json.load(open(root + "/binned/truth.json"))["response_mean"]
hot = [(x, y) for x, y, r in json.load(open(root + "/dark/truth.json"))["hot_pixels"]]
for k in (1, 2):
    ours = load(root + "/bcal/light_cal_%d.fit" % k).astype(np.float64)
    assert ours.shape == (192, 256), ours.shape
    sky = fits.getdata(root + "/bsky/light_%04d.fit" % k).astype(np.float64) * rm
    # output pixel o samples the binned frame at o / 2 - 0.5
    up = np.kron(sky, np.ones((2, 2)))
    res = (ours - up)[4:-4, 4:-4]
    calm = (up < np.median(up) * 1.05)[4:-4, 4:-4]
    noise = np.sqrt(np.median(up) + 64)
    assert abs(np.median(res[calm])) < 3, ("offset", np.median(res[calm]))
    mad = 1.4826 * np.median(np.abs(res[calm] - np.median(res[calm])))
    assert mad < 1.3 * noise, ("noise", mad, noise)
    # A binned hot pixel at odd sensor coordinates spreads over exactly its
    # 3 x 3 block when resampled, which the grown hot set repairs.
    checked = 0
    for x, y in hot:
        if x % 2 and y % 2 and 4 <= x < 252 and 4 <= y < 188:
            block = ours[y - 1:y + 2, x - 1:x + 2] - up[y - 1:y + 2, x - 1:x + 2]
            assert np.abs(block).max() < 8 * noise, ("hot pixel left", x, y, block)
            checked += 1
    assert checked >= 3, checked
)",
          {dir->path().string()});
}

} // namespace
