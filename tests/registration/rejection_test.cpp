/*
 * Checks how stacking combines pixel values: averaging, clipping of outliers, levelling of frames,
 * and pixels that some frames do not reach. lu_combine_pixel is first tried on short lists of
 * values; the Rejection tests then write FITS frames made from a noise-free rendering, stack them
 * with run() and compare the result with that rendering or with the mean of the undisturbed
 * values. The method is a process-wide setting, so a MethodScope has to be alive whenever run() is
 * called.
 */
#include "lucore/luImageBodyAdapter.h"
#include "lucore/luImageFile.h"
#include "lucore/luImageMatcher.h"
#include "lucore/luStackMethod.h"
#include "registration/luPixelCombine.h"
#include "synthetic.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>

namespace {

constexpr int W = 320, H = 240;

/// Installs a combining method for one test; the defaults come back afterwards.
struct MethodScope {
    // aligned is passed on as the option that keeps the aligned frames on disk; it is off unless a
    // test looks at those files. The stack is written as 32-bit integers, which the tests compare
    // with the input values directly.
    MethodScope(luStackMethod method, luStackNorm norm = luStackNorm::none, bool aligned = false) {
        luImageMatcher::MatcherOptions o(false, aligned, true, true);
        o.set_save_normalised(false);
        o.set_bitpix(bitpix_int32);
        luImageMatcher::set_matcher_options(o);
        luStackMethodOptions m;
        m.method = method;
        m.norm = norm;
        lu_set_stack_method_options(m);
    }
    // Being a destructor, this also runs when an ASSERT leaves the test early, so the method does
    // not leak into the next test.
    ~MethodScope() {
        luImageMatcher::set_matcher_options(luImageMatcher::MatcherOptions());
        lu_set_stack_method_options(luStackMethodOptions());
    }
};

// Empty when the file cannot be read, so callers check the size before they index into the result.
std::vector<std::uint32_t> read_pixels(const std::string& path) {
    std::unique_ptr<luImageFile> file(luImageFile::open(path));
    if (!file)
        return {};
    luImageBodyAdapter adapter(file.get());
    const std::uint32_t* mono = adapter.mono_buffer();
    if (!mono)
        return {};
    return {mono, mono + std::size_t(file->xdim()) * file->ydim()};
}

/// Bounded noise (uniform in [-6, 6], sigma 3.46): no clean value is ever
/// three sigma from the median, so a correct clipper keeps every one.
constexpr int noise_half = 6;
// 3 * noise_sigma is 10.39, well beyond the largest noise value of 6.
const double noise_sigma = noise_half / std::sqrt(3.0);

// The same seed gives the same field: one test takes a different seed for each frame, another puts
// one field on all of its frames.
std::vector<int> noise_field(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-noise_half, noise_half);
    std::vector<int> n(std::size_t(W) * H);
    for (int& v : n)
        v = d(rng);
    return n;
}

class Rejection : public ::testing::Test {
protected:
    lutest::TempDir dir;
    const std::vector<regtest::Star> sky = regtest::catalogue(70, W, H, 30, 21);
    // Has to stay below sky, from which it is rendered: members are initialised in the order of
    // declaration. The background is 1000 and no noise is added.
    const regtest::Frame truth = regtest::render(sky, W, H, luTransform(), 1.3, 1000, 0);

    std::string write(const std::string& name, const std::vector<std::uint32_t>& pixels) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(regtest::write_fits({W, H, pixels}, path));
        return path;
    }
    // One fixed name, so a second run within a test overwrites the first stack.
    std::string stacked() const { return dir.file("stack.fit"); }

    // Stacks with the method installed at the time of the call. A rejected frame is reported as a
    // failure, since a stack of fewer frames could still look right.
    std::vector<std::uint32_t> run(const std::list<std::string>& files) {
        luImageMatcher matcher(nullptr);
        luImageMatcher::result_list results;
        EXPECT_TRUE(matcher.align_stack_images(stacked(), files, results));
        for (const auto& [path, accepted] : results)
            EXPECT_TRUE(accepted) << path;
        return read_pixels(stacked());
    }
};

// Leaves out the outermost ring of pixels. near_hit() relies on this: it reads the neighbours
// without a bounds check, so it may be called for interior pixels only.
bool interior(std::size_t i) {
    const int x = int(i % W), y = int(i / W);
    return x > 0 && x < W - 1 && y > 0 && y < H - 1;
}

/// True when an artefact is on the pixel's 8 neighbours.
bool near_hit(const std::vector<int>& hit, std::size_t i) {
    const int x = int(i % W), y = int(i / W);
    // The pixel itself is skipped, so a hit pixel without hit neighbours gives false.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if ((dx || dy) && hit[std::size_t(y + dy) * W + std::size_t(x + dx)])
                return true;
    return false;
}

TEST(PixelCombine, MethodsOnOnePixel) {
    struct Case {
        luStackMethod method;
        std::vector<float> values;
        float expected;
    };
    // Ten values around 10 and one of 500: the plain mean would be 54.5, the mean of the rest is
    // exactly 10. In two_low the two zeros would pull a mean of 100 down to 83.3.
    const std::vector<float> outlier{10, 11, 9, 10, 12, 8, 10, 11, 9, 10, 500};
    const std::vector<float> two_low{100, 101, 99, 100, 102, 98, 100, 101, 99, 100, 0, 0};
    // Besides the outliers these cover the edge cases: an even count takes the mean of the middle
    // two, 2 and 3 giving 2.5; a single value and a set without spread come back unchanged; and
    // two values that differ widely are averaged, not clipped.
    const Case cases[] = {
        {luStackMethod::mean, {1, 2, 3, 6}, 3.0f},   {luStackMethod::median, {5, 1, 3}, 3.0f},
        {luStackMethod::median, {4, 1, 3, 2}, 2.5f}, {luStackMethod::sigma, outlier, 10.0f},
        {luStackMethod::winsor, outlier, 10.0f},     {luStackMethod::winsor, two_low, 100.0f},
        {luStackMethod::sigma, {7}, 7.0f},           {luStackMethod::sigma, {5, 5, 5, 5, 5}, 5.0f},
        {luStackMethod::winsor, {1, 9}, 5.0f},
    };
    for (const Case& c : cases) {
        luStackMethodOptions o;
        o.method = c.method;
        std::vector<float> v = c.values;
        EXPECT_FLOAT_EQ(lu_combine_pixel(v.data(), int(v.size()), o), c.expected)
            << lu_stack_method_name(c.method) << " of " << v.size();
    }
}

TEST(PixelCombine, KappaIsAppliedPerSide) {
    // One value 3.5 sigma-ish low and one high: a wide low kappa keeps the low one.
    std::vector<float> v{100, 101, 99, 100, 102, 98, 100, 101, 99, 100, 101, 99, 100, 140, 60};
    // Thirteen values average exactly 100. With 60 kept and 140 clipped the mean is 1360 / 14 =
    // 97.1; the other way round it is 1440 / 14 = 102.9. The same vector serves both calls, so the
    // second needs its 15 values still there after the first.
    luStackMethodOptions o;
    o.method = luStackMethod::sigma;
    o.kappa_low = 100.0;
    o.kappa_high = 1.5;
    const float kept_low = lu_combine_pixel(v.data(), int(v.size()), o);
    EXPECT_LT(kept_low, 99.0f);
    o.kappa_low = 1.5;
    o.kappa_high = 100.0;
    EXPECT_GT(lu_combine_pixel(v.data(), int(v.size()), o), 101.0f);
}

/// 16 frames of one pointing; a satellite trail, a plane and cosmic-ray hits
/// land on different pixels of different frames.
TEST_F(Rejection, TrailsPlanesAndCosmicRaysAreRejected) {
    constexpr int frames = 16;
    // clean is kept beside dirty because the expected mean is computed from the undisturbed
    // values.
    std::vector<std::vector<std::uint32_t>> clean(frames), dirty(frames);
    std::vector<int> hit(std::size_t(W) * H, 0);
    // hit holds the frame number plus one, so 0 means no artefact. The first frame to mark a pixel
    // keeps it, which limits each pixel to one bad value in 16. The value is built from clean, so
    // a second artefact of the same frame replaces the first instead of adding to it.
    auto put = [&](int f, int x, int y, int add) {
        if (x < 0 || y < 0 || x >= W || y >= H)
            return;
        const std::size_t i = std::size_t(y) * W + x;
        if (hit[i] && hit[i] != f + 1)
            return; // one artefact per pixel across the set
        hit[i] = f + 1;
        dirty[std::size_t(f)][i] = clean[std::size_t(f)][i] + std::uint32_t(add);
    };
    for (int f = 0; f < frames; ++f) {
        const std::vector<int> noise = noise_field(100 + unsigned(f));
        clean[std::size_t(f)].resize(truth.pixels.size());
        for (std::size_t i = 0; i < noise.size(); ++i)
            clean[std::size_t(f)][i] = std::uint32_t(int(truth.pixels[i]) + noise[i]);
        dirty[std::size_t(f)] = clean[std::size_t(f)];
    }
    // The line drops by two rows in three columns, from y = 20 to 232 at x = 319, so it crosses
    // the full width without leaving the frame.
    for (int x = 0; x < W; ++x) { // a satellite: a thin diagonal line
        put(3, x, 20 + x * 2 / 3, 400);
        put(3, x, 21 + x * 2 / 3, 250);
    }
    // Five rows high, rising from y = 200 to 121. The light is on for 12 columns out of 36, where
    // 900 is added instead of 300.
    for (int x = 0; x < W; ++x) // a plane: a wide band with a blinking light
        for (int dy = 0; dy < 5; ++dy)
            put(9, x, 200 - x / 4 + dy, (x / 12) % 3 == 0 ? 900 : 300);
    std::mt19937 rng(7);
    for (int f : {1, 5, 7, 12})
        for (int k = 0; k < 60; ++k)
            put(f, int(rng() % W), int(rng() % H), 600 + int(rng() % 2000));

    std::list<std::string> files;
    for (int f = 0; f < frames; ++f)
        files.push_back(write("f" + std::to_string(f) + ".fit", dirty[std::size_t(f)]));

    for (luStackMethod method :
         {luStackMethod::sigma, luStackMethod::winsor, luStackMethod::median}) {
        SCOPED_TRACE(lu_stack_method_name(method));
        // Constructed inside the loop, so each method is installed afresh and removed before the
        // next. The input files are shared by the three runs.
        MethodScope scope(method);
        const std::vector<std::uint32_t> out = run(files);
        ASSERT_EQ(out.size(), truth.pixels.size());
        int affected = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (!interior(i))
                continue;
            if (hit[i]) {
                ++affected;
                // The bound of 10.39 is tight enough to notice a missing rejection: the faintest
                // trail value, 250, would still raise a plain mean of 16 frames by 15.6.
                ASSERT_LE(std::abs(double(out[i]) - truth.pixels[i]), 3 * noise_sigma) << i;
            }
            // On the sky, away from the star slopes where the registration's
            // thousandths of a pixel show, a clean pixel is the mean of the
            // clean frames: nothing clean was clipped. (The winsorized sigma
            // of 16 uniform values can come out narrow enough to clip one.)
            // An artefact's neighbours take a sliver of it through that too.
            if (method != luStackMethod::sigma || truth.pixels[i] > 1010 || near_hit(hit, i))
                continue;
            // On a hit pixel the disturbed frame is left out, so the mean is over 15 values
            // instead of 16.
            double mean = 0.0;
            int n = 0;
            for (int f = 0; f < frames; ++f)
                if (hit[i] != f + 1) {
                    mean += clean[std::size_t(f)][i];
                    ++n;
                }
            ASSERT_NEAR(out[i], mean / n, 1.0) << i;
        }
        // Guards against a test that passes because it looked at nothing. The trail, the plane and
        // the hits can mark at most 640 + 1600 + 240 = 2480 pixels.
        EXPECT_GT(affected, 2000);
    }
}

TEST_F(Rejection, FramesAreBroughtToTheReferenceLevel) {
    // Every frame carries the same noise, so the levels differ by exactly
    // the offset or factor the case puts in.
    const std::vector<int> noise = noise_field(5);
    std::vector<std::uint32_t> base(truth.pixels.size());
    for (std::size_t i = 0; i < base.size(); ++i)
        base[i] = std::uint32_t(int(truth.pixels[i]) + noise[i]);
    // make turns a base pixel into that of frame k. All three formulas leave it unchanged at k =
    // 0, which makes the first file the reference level.
    struct Case {
        luStackNorm norm;
        std::function<double(double, int)> make;
        double tolerance;
    };
    // For example, a pixel of 1100 in frame 2 becomes 1400 with add, 1650 with mul, and 100 * 3 +
    // 1000 + 180 = 1480 with addscale.
    const Case cases[] = {
        {luStackNorm::add, [](double v, int k) { return v + 150.0 * k; }, 1.0},
        {luStackNorm::mul, [](double v, int k) { return v * (1.0 + 0.25 * k); }, 2.0},
        {luStackNorm::addscale,
         [](double v, int k) { return (v - 1000.0) * (1 + k) + 1000 + 90 * k; }, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(lu_stack_norm_name(c.norm));
        std::list<std::string> files;
        for (int k = 0; k < 5; ++k) {
            std::vector<std::uint32_t> px(base.size());
            for (std::size_t i = 0; i < px.size(); ++i)
                px[i] = std::uint32_t(std::lround(c.make(base[i], k)));
            files.push_back(write(std::to_string(k) + ".fit", px));
        }
        // The mean clips nothing, so a frame left at its own level shows in the result: without
        // levelling, the add case would come out 300 too high.
        MethodScope scope(luStackMethod::mean, c.norm);
        const std::vector<std::uint32_t> out = run(files);
        ASSERT_EQ(out.size(), base.size());
        double worst = 0.0;
        // The largest deviation is collected and checked once, which gives one message per case
        // instead of one per pixel.
        for (std::size_t i = 0; i < out.size(); ++i)
            if (interior(i))
                worst = std::max(worst, std::abs(double(out[i]) - base[i]));
        EXPECT_LE(worst, c.tolerance);
    }
}

/// Where a shifted frame does not reach, the combination is of the frames
/// that do: the reference's value, not a mean pulled down by empty pixels.
TEST_F(Rejection, OnlyFramesThatReachAPixelAreCombined) {
    const std::string ref = write("ref.fit", truth.pixels);
    const regtest::Frame shifted =
        regtest::render(sky, W, H, regtest::similarity(6, 4, 0, 1, W, H), 1.3, 1000, 0);
    const std::string moved = write("moved.fit", shifted.pixels);
    // The final true keeps the aligned frames, which the second half of the test examines.
    MethodScope scope(luStackMethod::mean, luStackNorm::none, true);
    const std::vector<std::uint32_t> out = run({ref, moved});
    ASSERT_EQ(out.size(), truth.pixels.size());
    // Columns left of 6 and rows above 4 are the reference's alone.
    for (int y = 1; y < H - 1; ++y)
        for (int x = 1; x < W - 1; ++x)
            if (x < 6 || y < 4) {
                // Exact equality is possible because a single frame contributes. Counting the
                // missing one as zero would halve the sky from 1000 to 500.
                ASSERT_EQ(out[std::size_t(y) * W + x], truth.pixels[std::size_t(y) * W + x])
                    << x << "," << y;
            }

    // The aligned frames were asked for; nothing else is left behind.
    EXPECT_EQ(lutest::list_dir(dir.path()),
              (std::vector<std::string>{"moved.fit", "moved_alg.fit", "ref.fit", "ref_alg.fit",
                                        "stack.fit", "stack.fit.txt"}));
    // Looks into the aligned file itself: pixels the frame does not reach are NaN, which sets them
    // apart from a true zero and needs a floating-point image. The first seven columns have to be
    // entirely NaN, and the area 10 pixels inside the borders must hold none.
    const lutest::CommandResult check =
        lutest::run_python("import sys\nfrom astropy.io import fits\nimport numpy as np\n"
                           "d = fits.getdata(sys.argv[1])\n"
                           "print(d.dtype.kind, d.shape, int(np.isnan(d[:, :7]).all()), "
                           "int(np.isnan(d[10:-10, 10:-10]).any()))",
                           {dir.file("moved_alg.fit")});
    EXPECT_EQ(check.out, "f (240, 320) 1 0\n") << check.err;
}

TEST_F(Rejection, AlignedFramesAreRemovedUnlessAskedFor) {
    const std::string a = write("a.fit", truth.pixels), b = write("b.fit", truth.pixels);
    MethodScope scope(luStackMethod::median);
    const std::vector<std::uint32_t> out = run({a, b});
    ASSERT_EQ(out.size(), truth.pixels.size());
    // Both frames are identical, so their median is the frame itself and one pixel well inside the
    // image can be compared exactly.
    EXPECT_EQ(out[std::size_t(W) * 100 + 100], truth.pixels[std::size_t(W) * 100 + 100]);
    // The whole folder is compared, so a temporary file of any name left behind fails the test.
    EXPECT_EQ(lutest::list_dir(dir.path()),
              (std::vector<std::string>{"a.fit", "b.fit", "stack.fit", "stack.fit.txt"}));
}

TEST_F(Rejection, AFolderThatCannotTakeTheAlignedFramesFailsTheRun) {
    const std::string a = write("a.fit", truth.pixels), b = write("b.fit", truth.pixels);
    MethodScope scope(luStackMethod::sigma);
    // Collects the messages and never cancels, so a false result comes from the failure itself. It
    // is declared before the matcher that holds its address and therefore outlives it.
    struct Messages : luProcessCallback {
        std::vector<std::string> texts;
        void step() override {}
        void message(const std::string& t) override { texts.push_back(t); }
        bool cancelled() override { return false; }
    } cb;
    luImageMatcher matcher(&cb);
    luImageMatcher::result_list results;
    // The folder "gone" is never created, while the inputs are readable, which leaves the output
    // path as the cause of the failure.
    EXPECT_FALSE(matcher.align_stack_images(dir.file("gone/stack.fit"), {a, b}, results));
    ASSERT_FALSE(cb.texts.empty());
    // The first message has to carry the system's own reason, so the user learns that the folder
    // is missing.
    EXPECT_NE(cb.texts.front().find("No such file or directory"), std::string::npos)
        << cb.texts.front();
}

} // namespace
