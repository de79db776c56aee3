/*
 * Runs luImageMatcher::align_stack_images in-process on rendered star fields and checks the
 * stacked pixels, the result list, the messages, the step count and the exact text of the log. A
 * test installs its settings through RunOptions, writes frames with the Stack fixture, runs a
 * matcher with or without a Recorder, and reads the results back with read_pixels or astropy. The
 * expected log is put together from log_header, reference_line and log_notes. Run options,
 * transform options and star threshold are static, so they must be set before the run and restored
 * after it.
 */
#include "lucore/luImageBodyAdapter.h"
#include "lucore/luImageFile.h"
#include "lucore/luImageMatcher.h"
#include "synthetic.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using Options = luImageMatcher::MatcherOptions;

/// Records what the engine reports; answers cancelled() once `cancel_at` steps were made.
struct Recorder : luProcessCallback {
    int steps = 0;
    // A negative value turns cancelling off, so a plain Recorder just counts steps and collects
    // messages.
    int cancel_at = -1;
    std::vector<std::string> messages;
    void step() override { ++steps; }
    void message(const std::string& text) override { messages.push_back(text); }
    bool cancelled() override { return cancel_at >= 0 && steps >= cancel_at; }
};

/// Installs run options for one test and puts the defaults back afterwards.
struct RunOptions {
    RunOptions(bool normalised = false, bool logfile = true, bool aligned = false,
               bitpix_options bitpix = bitpix_int32) {
        Options o(false, aligned, true, logfile);
        o.set_save_normalised(normalised);
        o.set_bitpix(bitpix);
        luImageMatcher::set_matcher_options(o);
    }
    // Also resets the transform options and the star threshold, which the constructor leaves
    // alone, because a test may change them while this object lives. Without that, the static
    // values would carry over into later tests of the same process. The object needs a name: a
    // temporary would restore the defaults at once.
    ~RunOptions() {
        luImageMatcher::set_matcher_options(Options());
        luTriangleMap::set_transform_options(luTriangleMap::TransformOptions());
        luStarMap::set_limit_percent(20);
    }
};

struct Pixels {
    int w = 0, h = 0;
    std::vector<std::uint32_t> v;
    std::uint32_t at(int x, int y) const { return v[std::size_t(y) * w + x]; }
};

// Copies the pixels out, since file and adapter are gone on return. A file that cannot be opened
// gives w = h = 0, so the tests assert the size before they call at(), which checks no bounds. If
// the adapter yields no buffer, the size is set but v stays empty.
Pixels read_pixels(const std::string& path) {
    std::unique_ptr<luImageFile> file(luImageFile::open(path));
    Pixels p;
    if (!file)
        return p;
    luImageBodyAdapter adapter(file.get());
    const std::uint32_t* mono = adapter.mono_buffer();
    p.w = file->xdim();
    p.h = file->ydim();
    if (mono)
        p.v.assign(mono, mono + std::size_t(p.w) * p.h);
    return p;
}

/// Stars and triangles of a file as the run counts them (15 brightest).
std::pair<int, int> counts(const std::string& path) {
    // The star threshold in force also applies here, so the counts agree with a run's log only
    // while that run's settings are still installed.
    std::unique_ptr<luImageFile> file(luImageFile::open(path));
    luImageMatcher m(nullptr);
    std::list<luStarMap::luStar*> stars;
    m.find_stars(file.get(), stars, 15);
    m.find_triangles();
    return {int(stars.size()), int(m.triangles()->triangle_size())};
}

// Right-aligns v as the log's columns do: padded(12, 4) gives two blanks and 12, while a number
// wider than the column is left whole. The width is compared as int before the subtraction, which
// would otherwise wrap around in size_t.
std::string padded(int v, int width) {
    std::string s = std::to_string(v);
    return std::string(width > int(s.size()) ? width - s.size() : 0, ' ') + s;
}

// The notes that follow a run with rejected frames. All three are expected even when -1 is the one
// code in the log; notes for codes such as -6 are added when the code occurs.
const char* const log_notes =
    "\n\n*Note: Negative Delta means insufficient number of stars matched, causing rejected "
    "frame."
    "\n    -1 : trial transform could not be computed (less than 3 initial pairs)."
    "\n    -2 : No matching star pairs found within tolerance."
    "\n    -3 : final transform could not be computed (less than 3 final pairs).";

// Expected log text up to the column titles. The defaults are those of a run with untouched
// settings. Numbers are passed as ready text, so tolerance brings its own leading blank to fill
// six characters. files counts every input, rejected ones included.
std::string log_header(const std::string& stacked, int files, const char* threshold = "20",
                       const char* tolerance = " 1.000", const char* rotate = "Yes") {
    return std::string("\nStacked image: \n") + stacked +
           "\n\nInput frames   : " + padded(files, 8) + " \nThreshold (%)  :      " + threshold +
           "\nResample NxN   :      No\nPixel Tolerance:   " + tolerance +
           "\nTranslation    :      Yes\nRotation       :      " + rotate +
           "\nScaling        :      Yes\n"
           "\nStatus  Delta   Scale   Angle      dx        dy    Stars  Tri  Frame";
}

// The reference is listed with the identity transform and a delta of 0. Its star and triangle
// counts are measured from the file, not written down here, and the frame appears by file name
// without its folder.
std::string reference_line(const std::string& path) {
    const auto [stars, tri] = counts(path);
    return "\n  Ref.  0.000   1.000   0.000     0.000     0.000   " + padded(stars, 4) + " " +
           padded(tri, 4) + "  " + std::filesystem::path(path).filename().string();
}

class Stack : public ::testing::Test {
protected:
    lutest::TempDir dir;
    const std::vector<regtest::Star> sky = regtest::catalogue(70, 320, 240, 30, 21);

    std::string frame(const std::string& name, const luTransform& t, unsigned seed = 1) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(
            regtest::write_fits(regtest::render(sky, 320, 240, t, 1.3, 1000, 3, seed), path));
        return path;
    }
    std::string stacked() const { return dir.file("stack.fit"); }
};

TEST_F(Stack, OneFileIsStackedOnItself) {
    RunOptions options;
    const std::string ref = frame("ref.fit", luTransform());
    Recorder cb;
    luImageMatcher matcher(&cb);
    luImageMatcher::result_list results;
    ASSERT_TRUE(matcher.align_stack_images(stacked(), {ref}, results));
    // One step for aligning a frame and one for stacking it. A rejected frame makes just the
    // first, so two frames with one rejected give 3, and four accepted ones give 8.
    EXPECT_EQ(cb.steps, 2);
    EXPECT_TRUE(cb.messages.empty());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.front(), std::make_pair(ref, true));

    const Pixels in = read_pixels(ref), out = read_pixels(stacked());
    ASSERT_EQ(out.w, 320);
    ASSERT_EQ(out.h, 240);
    int wrong = 0;
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) {
            // Even an unmoved frame leaves the last column and the last row of the stack at zero,
            // because the spreading needs a right and a lower neighbour for each base pixel.
            const bool edge = x == out.w - 1 || y == out.h - 1;
            wrong += out.at(x, y) != (edge ? 0u : in.at(x, y));
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(lutest::read_file(stacked() + ".txt"),
              log_header(stacked(), 1) + reference_line(ref) + "\n\nStacked 1 of 1");

    const auto check = lutest::run_python(
        "import sys; from astropy.io import fits\n"
        "h = fits.open(sys.argv[1])[0]\n"
        "print(h.header['BITPIX'], h.header['EXPTIME'], h.header.comments['EXPTIME'])\n",
        {stacked()});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out, "32 60.0 [seconds] Sum of 1 exposures.\n");
}

TEST_F(Stack, FrameWithTooFewStarsIsRejected) {
    RunOptions options;
    const std::string ref = frame("ref.fit", luTransform());
    regtest::Frame two{320, 240, std::vector<std::uint32_t>(320 * 240, 1000)};
    // Two bright pixels on a flat background are found as two stars and no triangle, the 2 and 0
    // in the log line below. A fit needs three pairs, hence the code -1, and the transform stays
    // the identity.
    two.pixels[50 * 320 + 50] = 30000;
    two.pixels[120 * 320 + 90] = 30000;
    const std::string bad = dir.file("few.fit");
    ASSERT_TRUE(regtest::write_fits(two, bad));
    Recorder cb;
    luImageMatcher matcher(&cb);
    luImageMatcher::result_list results;
    ASSERT_TRUE(matcher.align_stack_images(stacked(), {ref, bad}, results));
    EXPECT_EQ(cb.steps, 3);
    EXPECT_EQ(cb.messages,
              std::vector<std::string>{"Rejected 1 of 2. Please view logfile for details."});
    EXPECT_EQ(results.back(), std::make_pair(bad, false));
    EXPECT_EQ(lutest::read_file(stacked() + ".txt"),
              log_header(stacked(), 2) + reference_line(ref) +
                  "\n***Rej -1.000   1.000   0.000     0.000     0.000      2    0  few.fit " +
                  "\n\nStacked 1 of 2" + log_notes);
}

TEST_F(Stack, WithoutLogTheMessageIsShort) {
    RunOptions options(false, false);
    const std::string ref = frame("ref.fit", luTransform());
    const std::string blank = dir.file("blank.fit");
    ASSERT_TRUE(regtest::write_fits({320, 240, std::vector<std::uint32_t>(320 * 240, 500)}, blank));
    Recorder cb;
    luImageMatcher matcher(&cb);
    luImageMatcher::result_list results;
    ASSERT_TRUE(matcher.align_stack_images(stacked(), {ref, blank}, results));
    // Without a log there is nothing to refer to, so the hint is dropped; the blank after the full
    // stop remains.
    EXPECT_EQ(cb.messages, std::vector<std::string>{"Rejected 1 of 2. "});
    EXPECT_FALSE(std::filesystem::exists(stacked() + ".txt"));
}

TEST_F(Stack, OptionsAreReadAtTheStartOfTheRun) {
    RunOptions options;
    // Set after RunOptions and before the run; the destructor of options undoes both settings. The
    // second flag below switches rotation off, which the log header shows as No.
    luStarMap::set_limit_percent(35);
    luTriangleMap::set_transform_options({true, false, true, 1.5});
    const std::string ref = frame("ref.fit", luTransform());
    luImageMatcher matcher(nullptr);
    luImageMatcher::result_list results;
    ASSERT_TRUE(matcher.align_stack_images(stacked(), {ref}, results));
    const std::string log = lutest::read_file(stacked() + ".txt");
    // Cuts the log to the length of the expected header, so the frame lines after it are not
    // compared.
    EXPECT_EQ(log.substr(0, log_header(stacked(), 1, "35", " 1.500", "No").size()),
              log_header(stacked(), 1, "35", " 1.500", "No"));
}

TEST_F(Stack, ShiftedCopiesLandOnTheReferenceStars) {
    RunOptions options;
    const std::string ref = frame("f0.fit", luTransform(), 1);
    std::list<std::string> files{ref};
    const luTransform moves[] = {regtest::similarity(7.3, -4.6, 0, 1, 320, 240),
                                 regtest::similarity(-12.5, 9.25, 1.5, 1, 320, 240),
                                 regtest::similarity(3, 15, -2, 1, 320, 240)};
    for (int i = 0; i < 3; ++i)
        files.push_back(frame("f" + std::to_string(i + 1) + ".fit", moves[i], 2 + i));
    Recorder cb;
    luImageMatcher matcher(&cb);
    luImageMatcher::result_list results;
    ASSERT_TRUE(matcher.align_stack_images(stacked(), files, results));
    EXPECT_EQ(cb.steps, 8);
    for (const auto& r : results)
        EXPECT_TRUE(r.second) << r.first;

    // The brightest stars of the stack sit where the sky has them.
    Pixels out = read_pixels(stacked());
    ASSERT_EQ(out.w, 320);
    luStarMap::image2d view(out.v.data(), out.w, out.h);
    luStarMap stack_map(&view);
    stack_map.FindStars();
    auto inside = sky;
    std::erase_if(inside, [&](const regtest::Star& s) {
        // Compares with the full sky, not with inside, which erase_if is changing meanwhile. Stars
        // with a neighbour closer than 8 pixels could merge or shift their measured centre; d > 0
        // keeps a star from counting as its own neighbour.
        const bool crowded = std::any_of(sky.begin(), sky.end(), [&](const regtest::Star& o) {
            const double d = std::hypot(o.x - s.x, o.y - s.y);
            return d > 0 && d < 8;
        });
        // The frames are shifted by up to 15 pixels, so a star within 20 pixels of an edge might
        // be missing from some of them.
        return crowded || s.x < 20 || s.y < 20 || s.x > 300 || s.y > 220;
    });
    std::sort(inside.begin(), inside.end(),
              [](const auto& a, const auto& b) { return a.flux > b.flux; });
    // Needs at least eight stars left over; resize would fill a shorter list with default stars.
    inside.resize(8);
    for (const regtest::Star& s : inside) {
        double best = 1e9;
        for (auto it = stack_map.begin_star(); it != stack_map.end_star(); ++it)
            best = std::min(best, std::hypot(it->second.x() - s.x, it->second.y() - s.y));
        EXPECT_LT(best, 0.15) << s.x << " " << s.y;
    }
    const auto check = lutest::run_python(
        "import sys; from astropy.io import fits\n"
        "h = fits.open(sys.argv[1])[0]; print(h.header['EXPTIME'], h.data.shape)\n",
        {stacked()});
    // Four exposures of 60 seconds add up to 240. The shape is rows by columns.
    EXPECT_EQ(check.out, "240.0 (240, 320)\n") << check.err;
}

TEST_F(Stack, NormalisedStackReachesTheTopOfTheRange) {
    RunOptions options(true, true, false, bitpix_uint16);
    const std::string ref = frame("ref.fit", luTransform());
    luImageMatcher matcher(nullptr);
    luImageMatcher::result_list results;
    ASSERT_TRUE(
        matcher.align_stack_images(stacked(), {ref, frame("b.fit", luTransform(), 5)}, results));
    const auto check =
        lutest::run_python("import sys; from astropy.io import fits\n"
                           "d = fits.open(sys.argv[1])[0].data; print(int(d.max()))\n",
                           {stacked()});
    // The stack is stretched until its brightest pixel reaches the 16-bit maximum exactly.
    EXPECT_EQ(check.out, "65535\n") << check.err;
}

TEST_F(Stack, OddFramesAreSkippedOrRejectedAndTheRunGoesOn) {
    RunOptions options;
    const std::string ref = frame("ref.fit", luTransform());
    const std::string broken = dir.file("broken.fit");
    // A single header card without END, far short of the 2880-byte block that FITS requires.
    lutest::write_file(broken, "SIMPLE  =                    T / truncated\n");
    const std::string tiny = dir.file("tiny.fit");
    ASSERT_TRUE(regtest::write_fits({1, 1, {40000}}, tiny));
    const std::string small = dir.file("small.fit");
    ASSERT_TRUE(regtest::write_fits({2, 2, {1, 2, 3, 4}}, small));
    const std::string wide = dir.file("wide.fit");
    ASSERT_TRUE(regtest::write_fits(
        regtest::render(sky, 400, 300, regtest::similarity(4, 2, 0, 1, 320, 240)), wide));
    const std::string good = frame("good.fit", regtest::similarity(-5, 3, 0.5, 1, 320, 240));
    Recorder cb;
    luImageMatcher matcher(&cb);
    luImageMatcher::result_list results;
    ASSERT_TRUE(
        matcher.align_stack_images(stacked(), {ref, broken, tiny, small, wide, good}, results));
    // The unreadable file is left out of the results, yet it counts as rejected in the message and
    // has its line in the log: broken, tiny and small make 3 of 6. A frame of another size, such
    // as wide, is accepted if its stars match.
    const luImageMatcher::result_list want = {
        {ref, true}, {tiny, false}, {small, false}, {wide, true}, {good, true}};
    EXPECT_EQ(results, want);
    EXPECT_EQ(cb.messages,
              std::vector<std::string>{"Rejected 3 of 6. Please view logfile for details."});
    // Six frames go through aligning, the unreadable one included, and three are stacked.
    EXPECT_EQ(cb.steps, 6 + 3);
    const std::string log = lutest::read_file(stacked() + ".txt");
    EXPECT_NE(
        log.find("\n***Rej -6.000   1.000   0.000     0.000     0.000      0    0  broken.fit "),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("\n\nStacked 3 of 6"), std::string::npos);
    EXPECT_NE(log.find("\n    -6 : frame could not be read."), std::string::npos);
    EXPECT_EQ(log.find("\n    -4 :"), std::string::npos) << "notes only of the codes seen";
}

TEST_F(Stack, CancelledRunWritesNoStack) {
    RunOptions options;
    const std::string a = frame("a.fit", luTransform()), b = frame("b.fit", luTransform(), 2);
    for (int cancel_at : {1, 2, 3}) {
        Recorder cb;
        cb.cancel_at = cancel_at;
        luImageMatcher matcher(&cb);
        luImageMatcher::result_list results;
        EXPECT_FALSE(matcher.align_stack_images(stacked(), {a, b}, results)) << cancel_at;
        EXPECT_FALSE(std::filesystem::exists(stacked())) << cancel_at;
        // The engine stops at the step where cancelled() first answers true and makes no further
        // one. Two frames would take four steps in all.
        EXPECT_EQ(cb.steps, cancel_at);
    }
}

TEST_F(Stack, AlignedCopiesAreSavedBesideTheStack) {
    RunOptions options(false, true, true);
    const std::string a = frame("m42_001.fit", luTransform());
    const std::string b = frame("m42_002.fit", regtest::similarity(6, 0, 0, 1, 320, 240), 2);
    std::filesystem::create_directory(dir.path() / "out");
    const std::string out = dir.file("out/m42.fit");
    luImageMatcher matcher(nullptr);
    luImageMatcher::result_list results;
    ASSERT_TRUE(matcher.align_stack_images(out, {a, b}, results));
    // Copies are named after their input with _alg added, but lie in the folder of the stack, not
    // in that of the input. The reference gets one too, with its pixels unmoved.
    const Pixels aligned = read_pixels(dir.file("out/m42_002_alg.fit"));
    const Pixels first = read_pixels(dir.file("out/m42_001_alg.fit"));
    ASSERT_EQ(aligned.w, 320);
    ASSERT_EQ(first.w, 320);
    EXPECT_EQ(first.at(100, 100), read_pixels(a).at(100, 100));
}

} // namespace
