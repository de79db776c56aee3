/*
 * Checks the star sharpness, roundness, sky and noise measured on a frame, and the choice of
 * frames for a stack by those figures. The Quality tests compare the measurements with known star
 * shapes, a scipy fit and extreme frames; the Selection tests render one star field with several
 * blurs and run lumkit on it. lu_frame_quality reads a star map, so find_stars has to fill the map
 * first and the matcher has to live until the figures are taken. In the stack runs, exit status 0
 * means a complete stack, 3 a stack with frames left out, 1 no stack and 2 refused arguments.
 */
#include "lucore/luFrameQuality.h"
#include "lucore/luImageBodyAdapter.h"
#include "lucore/luImageFile.h"
#include "lucore/luImageMatcher.h"
#include "synthetic.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <sstream>

namespace {

using regtest::lines;

/// "NAME<TAB>value" lines as a table.
std::map<std::string, double> figures(const std::string& text) {
    std::map<std::string, double> out;
    for (const std::string& line : lines(text)) {
        // The separator is a colon and a tab, hence the + 2: "fwhm:<tab>3.5" gives fwhm = 3.5.
        // Lines without it are passed over, and a repeated name keeps its last value. A value that
        // does not start with a number makes stod throw.
        const auto tab = line.find(":\t");
        if (tab != std::string::npos)
            out[line.substr(0, tab)] = std::stod(line.substr(tab + 2));
    }
    return out;
}

// Takes its arguments by value because the program's path is put in front of them. The exit status
// is left to the caller to check.
lutest::CommandResult lumkit(std::vector<std::string> args) {
    args.insert(args.begin(), lutest::program("lumkit"));
    return lutest::run(args);
}

/// Writes 81 elliptical Gaussian stars on a grid (sub-pixel jitter, peaks
/// 3000 to 25000 over a sky of 1000 with Gaussian noise of 10) to argv[1],
/// then fits every star with scipy and prints the median FWHM (geometric
/// mean of the axes), the median roundness, and the frame's median and MAD.
const char* const make_and_fit = R"(
import sys
import numpy as np
from astropy.io import fits
from scipy.optimize import curve_fit
path, fwhm, ratio, angle = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
k = 2.0 * np.sqrt(2.0 * np.log(2.0))
sa = fwhm / k / np.sqrt(ratio)
sb = fwhm / k * np.sqrt(ratio)
rng = np.random.default_rng(7)
H = W = 400
yy, xx = np.mgrid[0:H, 0:W].astype(float)
img = np.full((H, W), 1000.0)
def star(x, y, x0, y0, amp, a, b, t):
    c, s = np.cos(t), np.sin(t)
    u = (x - x0) * c + (y - y0) * s
    v = -(x - x0) * s + (y - y0) * c
    return amp * np.exp(-0.5 * ((u / a) ** 2 + (v / b) ** 2))
spots = []
for gy in range(9):
    for gx in range(9):
        x0 = 40 + 40 * gx + rng.uniform(-0.5, 0.5)
        y0 = 40 + 40 * gy + rng.uniform(-0.5, 0.5)
        amp = rng.uniform(3000, 25000)
        ix, iy = int(x0), int(y0)
        box = (slice(iy - 19, iy + 20), slice(ix - 19, ix + 20))
        img[box] += star(xx[box], yy[box], x0, y0, amp, sa, sb, np.radians(angle))
        spots.append((x0, y0))
img += rng.normal(0, 10, img.shape)
img = np.clip(np.round(img), 0, 65535).astype(np.uint16)
fits.PrimaryHDU(img).writeto(path, overwrite=True)
def model(xy, amp, x0, y0, a, b, t, bg):
    return (star(xy[0], xy[1], x0, y0, amp, a, b, t) + bg).ravel()
widths, rounds = [], []
for x0, y0 in spots:
    ix, iy = int(round(x0)), int(round(y0))
    cut = img[iy - 15:iy + 16, ix - 15:ix + 16].astype(float)
    cy, cx = np.mgrid[iy - 15:iy + 16, ix - 15:ix + 16].astype(float)
    p0 = (cut.max() - np.median(cut), ix, iy, 2.0, 1.5, 0.3, np.median(cut))
    p, _ = curve_fit(model, (cx, cy), cut.ravel(), p0=p0, maxfev=20000)
    a, b = abs(p[3]), abs(p[4])
    widths.append(k * np.sqrt(a * b))
    rounds.append(min(a, b) / max(a, b))
data = img.astype(float)
med = np.median(data)
print(np.median(widths), np.median(rounds), med, np.median(np.abs(data - med)))
)";

struct Shape {
    // Geometric mean of the two axes, as the script builds them. With 3.5 and a ratio of 0.6 the
    // major axis is 3.5 / sqrt(0.6) = 4.52 and the minor 3.5 * sqrt(0.6) = 2.71.
    double fwhm;
    double ratio; ///< minor over major axis
    double angle; ///< of the major axis, degrees
};

class Quality : public ::testing::Test {
protected:
    lutest::TempDir dir;
};

TEST_F(Quality, FwhmAndRoundnessAgreeWithTheTruthAndAScipyFit) {
    // Round stars from narrow to wide, then elongated ones at two angles off the pixel axes, so a
    // measure that looks along rows and columns alone does not pass.
    const Shape shapes[] = {
        {2.5, 1.0, 0.0}, {4.0, 1.0, 0.0}, {7.0, 1.0, 0.0}, {3.5, 0.6, 30.0}, {5.0, 0.8, 100.0}};
    int n = 0;
    for (const Shape& s : shapes) {
        const std::string path = dir.file("stars" + std::to_string(n++) + ".fit");
        // Has to come before lumkit: the script writes the image that lumkit then measures.
        const auto fit =
            lutest::run_python(make_and_fit, {path, std::to_string(s.fwhm), std::to_string(s.ratio),
                                              std::to_string(s.angle)});
        ASSERT_EQ(fit.status, 0) << fit.err;
        double scipy_fwhm = 0, scipy_round = 0, median = 0, mad = 0;
        // Read in the order the script prints them. A value that cannot be read stays or becomes
        // zero and fails the comparisons below.
        std::istringstream(fit.out) >> scipy_fwhm >> scipy_round >> median >> mad;

        const auto run = lumkit({"stars", "--measure", path});
        ASSERT_EQ(run.status, 0) << run.err;
        // Not const, because looking up a name with [] inserts a missing one as 0. A figure absent
        // from the output thus fails its comparison instead of throwing.
        auto q = figures(run.out);
        const std::string what =
            "FWHM " + std::to_string(s.fwhm) + " ratio " + std::to_string(s.ratio) + "\n" + run.out;
        // The 9 x 9 grid has to be found completely, while the shape is taken from 50 of its
        // stars.
        EXPECT_EQ(q["stars"], 81) << what;
        EXPECT_EQ(q["measured"], 50) << what;
        // The tolerance grows with the star: 0.125 pixels at FWHM 2.5 and 0.35 at 7.0. The same
        // limit is applied to the truth and to the scipy fit.
        EXPECT_NEAR(q["fwhm"], s.fwhm, 0.05 * s.fwhm) << what;
        EXPECT_NEAR(q["fwhm"], scipy_fwhm, 0.05 * scipy_fwhm) << what;
        EXPECT_NEAR(q["roundness"], s.ratio, 0.03) << what;
        EXPECT_NEAR(q["roundness"], scipy_round, 0.03) << what;
        EXPECT_NEAR(q["sky"], median, 0.5) << what;
        // For Gaussian noise 1.4826 * MAD is the standard deviation. Whole-number pixels make the
        // MAD coarse: a MAD of 7 gives 10.4 for a true sigma of 10, well within the tolerance.
        EXPECT_NEAR(q["noise"], 1.4826 * mad, 0.75) << what;
    }
}

/// A frame of round stars of sigma 1.3 where the brightest are clipped flat.
TEST_F(Quality, SaturatedStarsAndBordersAreLeftOutOfTheShape) {
    const auto catalogue = regtest::catalogue(60, 320, 240, 0, 5);
    regtest::Frame f = regtest::render(catalogue, 320, 240, luTransform(), 1.3, 1000, 3, 2);
    // Stars brighter than 9000 get a flat top, which would widen their apparent FWHM if they were
    // measured.
    for (std::uint32_t& v : f.pixels)
        v = std::min<std::uint32_t>(v, 9000);
    std::unique_ptr<luImageFileProxy> image = regtest::proxy(f);
    luImageMatcher matcher(nullptr);
    std::list<luStarMap::luStar*> stars;
    // Fills the star map handed to lu_frame_quality below, as well as the list used for the count.
    matcher.find_stars(image.get(), stars, 0);
    const luFrameQuality q =
        lu_frame_quality(f.pixels.data(), f.width, f.height, *matcher.triangles()->starmap());
    EXPECT_EQ(q.stars, int(stars.size()));
    EXPECT_GT(q.measured, 10);
    // Strictly fewer measured than found proves that some stars were left out; the lower bound
    // above makes sure enough remained for the shape to mean something.
    EXPECT_LT(q.measured, q.stars);
    // 2.3548 is 2 * sqrt(2 ln 2), the FWHM of a Gaussian of sigma 1, so 3.06 pixels are expected
    // here.
    EXPECT_NEAR(q.fwhm, 1.3 * 2.3548, 0.05 * 1.3 * 2.3548);
    EXPECT_NEAR(q.sky, 1000, 1);
}

TEST_F(Quality, AFrameWithoutStarsHasSkyButNoShape) {
    std::vector<std::uint32_t> flat(200 * 100, 700);
    // One deviating pixel among 20000 moves neither the median nor the MAD, so the sky stays
    // exactly 700 and the noise exactly 0.
    flat[5] = 710;
    luStarMap empty(nullptr);
    const luFrameQuality q = lu_frame_quality(flat.data(), 200, 100, empty);
    EXPECT_FALSE(q.has_shape());
    EXPECT_EQ(q.stars, 0);
    EXPECT_EQ(q.fwhm, 0.0);
    EXPECT_EQ(q.sky, 700.0);
    EXPECT_EQ(q.noise, 0.0);
    // Null pixels are to be answered with a result without a shape, not read.
    luStarMap none(nullptr);
    EXPECT_FALSE(lu_frame_quality(nullptr, 200, 100, none).has_shape());
}

TEST_F(Quality, HostileFramesGiveFiniteFigures) {
    const int w = 400, h = 300;
    std::mt19937 rng(3);
    std::vector<std::vector<std::uint32_t>> frames(4, std::vector<std::uint32_t>(w * h));
    for (std::size_t i = 0; i < frames[0].size(); ++i) {
        const int x = int(i % w), y = int(i / w);
        frames[0][i] = rng() % 60000;                                 // noise over the whole range
        frames[1][i] = (x + y) % 2 ? 65535u : 0u;                     // a checkerboard
        frames[2][i] = (x / 7 + y / 7) % 2 ? 4000u : 1000u;           // flat squares
        // The lines hold the largest 32-bit value, so adding two such pixels in 32 bits would
        // already wrap around.
        frames[3][i] = x % 50 == 0 || y % 50 == 0 ? 0xffffffffu : 5u; // extreme lines
    }
    for (std::vector<std::uint32_t>& px : frames) {
        luImageMatcher matcher(nullptr);
        std::list<luStarMap::luStar*> stars;
        matcher.find_stars(px.data(), w, h, stars, 0);
        const luFrameQuality q = lu_frame_quality(px.data(), w, h, *matcher.triangles()->starmap());
        EXPECT_TRUE(std::isfinite(q.fwhm) && std::isfinite(q.roundness)) << q.fwhm;
        EXPECT_TRUE(std::isfinite(q.sky) && std::isfinite(q.noise));
        // Zero is allowed, being the figure of a frame where no star could be measured. Roundness
        // is a ratio of minor to major axis and so has to stay between 0 and 1.
        EXPECT_GE(q.fwhm, 0.0);
        EXPECT_LE(q.fwhm, 25.0);
        EXPECT_GE(q.roundness, 0.0);
        EXPECT_LE(q.roundness, 1.0);
    }
}

/// The stack's pixels as read back.
std::vector<std::uint32_t> pixels_of(const std::string& path) {
    // A file that cannot be opened or decoded gives an empty vector. Two unreadable stacks would
    // compare equal, so a test has to rule out emptiness separately. The pixels are copied out
    // while the adapter and the file still exist.
    std::unique_ptr<luImageFile> file(luImageFile::open(path));
    if (!file)
        return {};
    luImageBodyAdapter adapter(file.get());
    const std::uint32_t* mono = adapter.mono_buffer();
    return mono ? std::vector<std::uint32_t>(mono, mono + std::size_t(file->xdim()) * file->ydim())
                : std::vector<std::uint32_t>();
}

/// Five frames of one field: sharp ones (FWHM 3.06 and 3.77) and two blurred
/// ones (5.65 and 7.06), the first sharp or blurred.
class Selection : public ::testing::Test {
protected:
    lutest::TempDir dir;
    // One star list for the whole set: the frames differ in transform, blur and noise, not in
    // their stars.
    const std::vector<regtest::Star> sky = regtest::catalogue(90, 320, 240, 30, 41);

    std::string frame(const std::string& name, double dx, double dy, double sigma, unsigned seed) {
        const std::string path = dir.file(name);
        const auto f = regtest::render(sky, 320, 240, regtest::similarity(dx, dy, 0.4, 1, 320, 240),
                                       sigma, 1000, 3, seed);
        // EXPECT, since ASSERT cannot be used in a function that returns a value. The test goes on
        // after a failed write.
        EXPECT_TRUE(regtest::write_fits(f, path));
        return path;
    }
    // The sigmas 1.3, 1.6, 2.4 and 3.0 times 2.3548 give FWHMs of 3.06, 3.77, 5.65 and 7.06. The
    // file names matter: the log checks tell the blurred frames by "blur". Passing 3.0 blurs f0 as
    // well, under its unchanged name.
    std::vector<std::string> frames(double first_sigma = 1.3) {
        return {frame("f0.fit", 0, 0, first_sigma, 1), frame("f1.fit", 3.2, -1.7, 1.3, 2),
                frame("blur2.fit", -2.5, 4.1, 2.4, 3), frame("f3.fit", 1.5, 2.5, 1.6, 4),
                frame("blur4.fit", 4.4, -3.3, 3.0, 5)};
    }
    // The inputs keep their order, and the first one is the alignment reference unless an option
    // says otherwise.
    lutest::CommandResult stack(const std::vector<std::string>& inputs, const std::string& out,
                                std::vector<std::string> options) {
        std::vector<std::string> args{"stack", "-q", "-o", out};
        args.insert(args.end(), inputs.begin(), inputs.end());
        args.insert(args.end(), options.begin(), options.end());
        return lumkit(args);
    }
};

TEST_F(Selection, LeftOutFramesAreLoggedAndTheStackIsThatOfTheOthers) {
    const std::vector<std::string> all = frames();
    // The expected result is made by stacking just these sharp frames with the same method.
    const std::vector<std::string> kept{all[0], all[1], all[3]};
    struct Case {
        std::vector<std::string> select;
        std::string reason;
    };
    // Both rules pick the same frames: 4.5 lies between 3.77 and 5.65, and 60 % of five frames is
    // three.
    const Case cases[] = {{{"--max-fwhm", "4.5"}, "dropped: FWHM above 4.50"},
                          {{"--keep-best", "60"}, "dropped: not among the best 60 %"}};
    for (const std::string method : {"sum", "sigma"}) {
        const std::string plain = dir.file("plain-" + method + ".fit");
        ASSERT_EQ(stack(kept, plain, {"--method", method}).status, 0);
        for (const Case& c : cases) {
            const std::string out = dir.file("sel-" + method + c.select[0] + ".fit");
            std::vector<std::string> options = c.select;
            options.insert(options.end(), {"--method", method});
            const auto run = stack(all, out, options);
            // Status 3 comes with a written stack, unlike the plain run above, which left nothing
            // out and returned 0.
            EXPECT_EQ(run.status, 3) << method << " " << c.select[0] << run.err;
            const std::vector<std::uint32_t> got = pixels_of(out);
            ASSERT_FALSE(got.empty()) << method << " " << c.select[0];
            // Exact equality, not a tolerance: a dropped frame must not touch a single pixel,
            // neither through its values nor through the weights.
            EXPECT_TRUE(got == pixels_of(plain)) << method << " " << c.select[0];

            const std::vector<std::string> log = lines(lutest::read_file(out + ".txt"));
            int dropped = 0;
            for (const std::string& line : log) {
                // The leading space ties the match to the start of a file name. A blurred frame
                // may appear on a drop line and nowhere else in the log.
                const bool blurred = line.find(" blur") != std::string::npos;
                // rfind with position 0 tests for a prefix.
                if (line.rfind("**Drop ", 0) == 0) {
                    ++dropped;
                    EXPECT_TRUE(blurred) << line;
                    EXPECT_EQ(line.substr(line.size() - c.reason.size()), c.reason) << line;
                } else {
                    EXPECT_FALSE(blurred) << line;
                }
            }
            EXPECT_EQ(dropped, 2) << method << " " << c.select[0];
            EXPECT_NE(std::find(log.begin(), log.end(), "Stacked 3 of 5"), log.end());
        }
    }
}

TEST_F(Selection, QualityColumnsFollowTheLogLinesUnchanged) {
    const std::vector<std::string> all = frames();
    const std::string plain = dir.file("plain.fit"), measured = dir.file("measured.fit");
    ASSERT_EQ(stack(all, plain, {}).status, 0);
    ASSERT_EQ(stack(all, measured, {"--quality"}).status, 0);
    const std::vector<std::string> a = lines(lutest::read_file(plain + ".txt"));
    const std::vector<std::string> b = lines(lutest::read_file(measured + ".txt"));
    ASSERT_EQ(a.size(), b.size());
    int with_columns = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The output path is part of the log and differs between the two runs, so its line cannot
        // be compared.
        if (a[i] == plain)
            continue;
        // The plain line has to be a prefix of the measured one: new columns may be appended at
        // the end but must not move the existing ones.
        EXPECT_EQ(b[i].rfind(a[i], 0), 0u) << a[i] << "\n" << b[i];
        with_columns += b[i].size() > a[i].size() ? 1 : 0;
    }
    EXPECT_EQ(with_columns, 6); // the column heading and the five frames
    EXPECT_TRUE(pixels_of(plain) == pixels_of(measured));
    // Fixed positions in the log: the heading is at index 12, and the five frames follow in input
    // order at 13 to 17. A line added further up shifts all of these indexes.
    const std::string& heading = b[12];
    // The pattern is six characters long, the width of the column. Its position in the heading is
    // then used to cut the number out of the frame lines, and stod skips the padding.
    const std::size_t fwhm = heading.find("  FWHM");
    ASSERT_NE(fwhm, std::string::npos) << heading;
    // The FWHM column, right-aligned under its heading, of a sharp and a blurred frame.
    EXPECT_NEAR(std::stod(b[13].substr(fwhm, 6)), 1.3 * 2.3548, 0.1);
    EXPECT_NEAR(std::stod(b[17].substr(fwhm, 6)), 3.0 * 2.3548, 0.25);
}

TEST_F(Selection, ABlurredReferenceIsLeftOutButStillAlignsTheOthers) {
    const std::vector<std::string> all = frames(3.0);
    const std::string out = dir.file("out.fit");
    // Calls lumkit directly because stack() adds -q, and the frame lines printed to stdout are
    // checked here. With FWHMs of 7.06, 3.06, 5.65 and 3.77, the best half is f1 and f3, so the
    // reference f0 is dropped.
    const auto run =
        lumkit({"stack", "-o", out, all[0], all[1], all[2], all[3], "--keep-best", "50"});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.out.find("dropped   f0.fit"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("accepted  f1.fit"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("accepted  f3.fit"), std::string::npos) << run.out;
    const std::string log = lutest::read_file(out + ".txt");
    EXPECT_NE(log.find("f0.fit "), std::string::npos);
    // The match runs across the line break: the reference's drop line comes first and an accepted
    // frame follows directly.
    EXPECT_NE(log.find("dropped: not among the best 50 %\n   OK "), std::string::npos) << log;
    EXPECT_NE(log.find("Stacked 2 of 4"), std::string::npos) << log;
    EXPECT_FALSE(pixels_of(out).empty());
}

TEST_F(Selection, LeavingOutEveryFrameWritesNoStack) {
    const std::vector<std::string> all = frames();
    const std::string out = dir.file("none.fit");
    // Both frames are far wider than 1 pixel, so none is left. The log is still written and tells
    // why, while the stack file must not appear.
    const auto run = stack({all[0], all[2]}, out, {"--max-fwhm", "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Every frame was left out by its quality: there is nothing to stack."),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_NE(lutest::read_file(out + ".txt").find("Stacked 0 of 2"), std::string::npos);
}

TEST_F(Selection, StarMeasuresNeedStarAlignment) {
    const std::string f = frame("a.fit", 0, 0, 1.3, 1);
    // The first two ask for star figures where no stars are matched, the third for a best
    // reference without planetary alignment, and the last for a share of zero. The input is given
    // twice so that a lack of frames is not what gets refused.
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"--align", "planetary", "--keep-best", "50"},
          {"--align", "planetary", "--quality"},
          {"--reference", "best"},
          {"--keep-best", "0"}}) {
        std::vector<std::string> args{"stack", f, f};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(lumkit(args).status, 2) << extra[1];
    }
}

} // namespace
