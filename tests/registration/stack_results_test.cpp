/*
 * Checks which fits the star matching accepts or refuses, and what a stacking run leaves on disk
 * when it fails or is cancelled. The registration tests render frames in memory and send them
 * through match(), which finds stars and triangles on both sides before comparing them. The
 * StackResults tests write frames to a temporary folder, then run the lumkit program or drive
 * luImageMatcher directly with a callback that cancels. The star threshold is static state of
 * luStarMap, so a test that changes it has to put it back.
 */
#include "faults.h"
#include "lucore/luImageFileProxy.h"
#include "lucore/luImageMatcher.h"
#include "synthetic.h"
#include "testsupport.h"
#include "write_faults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>

namespace {

namespace fs = std::filesystem;

/// A full solar disc of n x n pixels and radius r: limb-darkened, with one
/// fixed pattern of granulation (noise blurred over 7 x 7 pixels, 5 %) and
/// noise of its own for every seed. Two seeds are the same Sun at the same
/// pointing, with no stars in the field.
regtest::Frame sun(int n, double r, unsigned seed) {
    // The fixed seed gives two calls the same granulation; the caller's seed drives the pixel
    // noise alone. Cells drawn from the caller's seed would make two different Suns.
    std::mt19937 cells_rng(7);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> cells(std::size_t(n) * n), grain(cells.size());
    for (double& c : cells)
        c = normal(cells_rng);
    const int blur = 3;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            double sum = 0.0;
            int k = 0;
            for (int dy = -blur; dy <= blur; ++dy)
                for (int dx = -blur; dx <= blur; ++dx)
                    if (x + dx >= 0 && y + dy >= 0 && x + dx < n && y + dy < n) {
                        sum += cells[std::size_t(y + dy) * n + x + dx];
                        ++k;
                    }
            // A sum of k independent unit normals spreads by sqrt(k), so this keeps the grain at
            // unit strength where the window is cut off too: an inner pixel sums 49 cells and
            // divides by 7, a corner pixel 16 cells and divides by 4.
            grain[std::size_t(y) * n + x] = sum / std::sqrt(double(k));
        }
    std::mt19937 noise_rng(seed);
    regtest::Frame f{n, n, std::vector<std::uint32_t>(cells.size())};
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double rr = std::hypot(x - n / 2.0, y - n / 2.0) / r;
            // The disc falls from 30000 at its centre to 0.4 * 30000 = 12000 at the limb. Testing
            // rr first also keeps the root's argument positive.
            const double disc = rr < 1.0 ? 30000.0 * (0.4 + 0.6 * std::sqrt(1.0 - rr * rr)) : 0.0;
            const std::size_t i = std::size_t(y) * n + x;
            const double v = 1000.0 + disc * (1.0 + 0.05 * grain[i]) + 100.0 * normal(noise_rng);
            // Clamped while still a double, because converting a negative value to an unsigned
            // integer is undefined.
            f.pixels[i] = std::uint32_t(std::clamp(v, 0.0, 65535.0));
        }
    return f;
}

// Sets the static star threshold for the enclosing scope. The destructor puts back 20, not the
// value found before, so two of these must not be nested.
struct Threshold {
    explicit Threshold(unsigned percent) { luStarMap::set_limit_percent(percent); }
    ~Threshold() { luStarMap::set_limit_percent(20); }
};

struct Matched {
    bool accepted;
    double residual;
    luTransform transform;
    int confirming;
};

// Registers frame against ref with one matcher for each, asking for 15 stars. Triangles are built
// from the stars, so find_stars comes first. confirming_stars is asked even after a refusal, with
// the transform that match_triangles left, so that a test can tell why the fit was refused.
Matched match(const regtest::Frame& ref, const regtest::Frame& frame) {
    auto pr = regtest::proxy(ref), pf = regtest::proxy(frame);
    luImageMatcher rm(nullptr), fm(nullptr);
    std::list<luStarMap::luStar*> rs, fs;
    rm.find_stars(pr.get(), rs, 15);
    rm.find_triangles();
    fm.find_stars(pf.get(), fs, 15);
    fm.find_triangles();
    Matched m{false, 1.0e9, luTransform(), 0};
    m.accepted = rm.triangles()->match_triangles(*fm.triangles(), m.transform, m.residual);
    m.confirming = rm.triangles()->confirming_stars(*fm.triangles(), m.transform);
    return m;
}

// The triangles of two views of the same Sun find a likeness of three
// granules under a rotation of 165 degrees, with every pair within the
// tolerance: only those three stars agree, so the fit is refused.
TEST(Registration, SolarDiscsWithoutStarsAreNotRegistered) {
    Threshold threshold(50);
    const Matched m = match(sun(200, 85, 1), sun(200, 85, 2));
    EXPECT_FALSE(m.accepted);
    // A refused fit carries its reason as a negative residual. Here -4 stands for too few
    // confirming stars: three agree and four are needed.
    EXPECT_EQ(m.residual, -4.0);
    EXPECT_EQ(m.confirming, 3);
    EXPECT_GT(std::fabs(m.transform.angle()), 1.0) << "the rejected fit is kept for the log";
}

// Real star fields pass the confirmation that the solar discs fail, at scales from 0.7 to 2.0 and
// with a shift of 150 x 90 pixels, which leaves 250 x 210 of the 400 x 300 field in common.
TEST(Registration, TrueMatchesAreConfirmedByTheirStars) {
    const auto sky = regtest::catalogue(60, 400, 300, 20, 5);
    const auto ref = regtest::render(sky, 400, 300, luTransform());
    struct Case {
        const char* what;
        luTransform t;
    } cases[] = {
        {"shift", regtest::similarity(12, -7, 0, 1, 400, 300)},
        {"turn", regtest::similarity(-3, 4, 90, 1, 400, 300)},
        {"reducer", regtest::similarity(5, 5, 10, 0.7, 400, 300)},
        {"barlow", regtest::similarity(5, 5, 10, 2.0, 400, 300)},
        {"large shift", regtest::similarity(150, 90, 0, 1, 400, 300)},
    };
    for (const Case& c : cases) {
        const Matched m = match(ref, regtest::render(sky, 400, 300, c.t, 1.3, 1000, 3, 9));
        EXPECT_TRUE(m.accepted) << c.what << " residual " << m.residual;
        EXPECT_GE(m.confirming, 4) << c.what;
    }
}

// The same stars at a third of the size: the fit is right, but no two frames
// of one stack differ so much.
TEST(Registration, AnImplausibleScaleIsRefusedWhileTheScaleIsFree) {
    auto sky = regtest::catalogue(25, 120, 120, 0, 5);
    // Moves the 120 x 120 patch of stars to 240..360 on both axes, around the middle of the 600 x
    // 600 frame.
    for (auto& star : sky) {
        star.x += 240;
        star.y += 240;
    }
    const auto ref = regtest::render(sky, 600, 600, luTransform());
    const auto far = regtest::render(sky, 600, 600, regtest::similarity(0, 0, 0, 0.3, 600, 600));
    const Matched m = match(ref, far);
    EXPECT_FALSE(m.accepted);
    EXPECT_EQ(m.residual, -5.0);
    EXPECT_NEAR(m.transform.scale(), 0.3, 0.01);
    // Enough stars confirm the fit, so the refusal comes from the scale (-5) and not from the
    // count of stars (-4).
    EXPECT_GE(m.confirming, 4);
}

class StackResults : public ::testing::Test {
protected:
    lutest::TempDir dir;
    const std::vector<regtest::Star> sky = regtest::catalogue(90, 320, 240, 30, 41);

    std::string frame(const std::string& name, double dx, unsigned seed) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(regtest::write_fits(regtest::render(sky, 320, 240,
                                                        regtest::similarity(dx, 0, 0, 1, 320, 240),
                                                        1.3, 1000, 3, seed),
                                        path));
        return path;
    }
    lutest::CommandResult lumkit(std::vector<std::string> args) {
        args.insert(args.begin(), lutest::program("lumkit"));
        return lutest::run(args);
    }
};

TEST_F(StackResults, SolarPairIsRejectedWithItsCodeInTheLog) {
    const std::string a = dir.file("sun1.fit"), b = dir.file("sun2.fit");
    ASSERT_TRUE(regtest::write_fits(sun(200, 85, 1), a));
    ASSERT_TRUE(regtest::write_fits(sun(200, 85, 2), b));
    const std::string out = dir.file("st.fit");
    const auto r = lumkit({"stack", "--threshold", "50", "-o", out, a, b});
    // Status 3 tells a run with its frame rejected from a run that failed, for which the tests
    // below expect 1.
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.out.find("rejected  sun2.fit"), std::string::npos) << r.out;
    const std::string log = lutest::read_file(out + ".txt");
    EXPECT_NE(log.find("\n***Rej -4.000"), std::string::npos) << log;
    EXPECT_NE(log.find("\n    -4 : transform confirmed by fewer than 4 stars"), std::string::npos)
        << log;
}

TEST_F(StackResults, AMissingOutputFolderFailsBeforeTheWork) {
    const std::string a = frame("a.fit", 0, 1), b = frame("b.fit", 3, 2);
    const auto r = lumkit({"stack", "-o", dir.file("nowhere/st.fit"), a, b});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "lumkit stack: the output folder " + dir.file("nowhere") + " does not exist\n");
    EXPECT_FALSE(fs::exists(dir.file("nowhere")));
}

// A full disk leaves the older stack and its log as they were: never a log of
// the new run beside the older stack, and no temporary files.
TEST_F(StackResults, FullDiskKeepsTheOlderStackAndItsLog) {
    const std::string a = frame("a.fit", 0, 1), b = frame("b.fit", 3, 2), c = frame("c.fit", -2, 3);
    // The inputs lie in dir and the results go to this 1 MiB disk, so filling it does not disturb
    // the reading. At four bytes a pixel a 320 x 240 stack takes 307200 bytes, which leaves room
    // for the first run.
    lutest::SmallTmpfs disk(1 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string out = disk.file("st.fit");
    const std::string folder = fs::path(out).parent_path().string();
    auto r = lumkit({"stack", "-q", "-o", out, a, b});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string old_stack = lutest::read_file(out), old_log = lutest::read_file(out + ".txt");
    ASSERT_NE(old_log.find("Stacked 2 of 2"), std::string::npos);
    faults::fill(folder);
    // Three frames instead of two, so that a log of this run would differ from the old one and the
    // comparison below would notice it.
    r = lumkit({"stack", "-q", "-o", out, a, b, c});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("could not write " + out + ": No space left on device"), std::string::npos)
        << r.err;
    EXPECT_EQ(lutest::read_file(out), old_stack);
    EXPECT_EQ(lutest::read_file(out + ".txt"), old_log);
    EXPECT_EQ(faults::names_in(folder),
              (std::vector<std::string>{"filler", "st.fit", "st.fit.txt"}));
}

/// Answers cancelled() once `cancel_at` steps were made.
struct Canceller : luProcessCallback {
    int steps = 0;
    int cancel_at;
    explicit Canceller(int at) : cancel_at(at) {}
    void step() override { ++steps; }
    void message(const std::string&) override {}
    // With >= the answer stays true once the step is reached, however late the engine asks.
    bool cancelled() override { return steps >= cancel_at; }
};

TEST_F(StackResults, CancellationKeepsTheOlderStackAndItsLog) {
    const std::string a = frame("a.fit", 0, 1), b = frame("b.fit", 3, 2);
    fs::create_directory(dir.file("out"));
    const std::string out = dir.file("out/st.fit");
    lutest::write_file(out, "older stack");
    lutest::write_file(out + ".txt", "older log");
    // Two matching frames make four steps, one each for aligning and one each for stacking, so 1
    // and 2 stop the first phase and 3 stops the run halfway through the second.
    for (int cancel_at : {1, 2, 3}) { // while aligning, then while stacking
        Canceller cb(cancel_at);
        luImageMatcher matcher(&cb);
        luImageMatcher::result_list results;
        EXPECT_FALSE(matcher.align_stack_images(out, {a, b}, results)) << cancel_at;
        EXPECT_EQ(lutest::read_file(out), "older stack") << cancel_at;
        EXPECT_EQ(lutest::read_file(out + ".txt"), "older log") << cancel_at;
        EXPECT_EQ(faults::names_in(dir.file("out")),
                  (std::vector<std::string>{"st.fit", "st.fit.txt"}));
    }
}

TEST_F(StackResults, AnAlignedCopyThatCannotBeWrittenFailsTheRun) {
    const std::string a = frame("a.fit", 0, 1), b = frame("b.fit", 3, 2);
    fs::create_directory(dir.file("out"));
    fs::create_directory(dir.file("out/b_alg.fit")); // the copy's name is taken by a folder
    const std::string out = dir.file("out/st.fit");
    const auto r = lumkit({"stack", "-q", "--save-aligned", "-o", out, a, b});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("could not write " + dir.file("out/b_alg.fit")), std::string::npos)
        << r.err;
    // The failed copy costs the run its status, but not the files that could be written: the copy
    // of a.fit and the stack are both there.
    EXPECT_TRUE(fs::exists(dir.file("out/a_alg.fit")));
    EXPECT_TRUE(fs::exists(out)) << "the stack itself was written";
}

} // namespace
