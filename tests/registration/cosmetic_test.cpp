/*
 * Checks the removal of single-pixel peaks, first on 9 x 9 patches and then through matching and
 * stacking. The frames hold a moving sky under hot pixels that stand still, so a matcher that
 * trusts the hot pixels finds the wrong motion. The options are process-wide: a CosmeticScope must
 * be alive before stars are found, and the reference and the other frames must be handled under
 * the same one. Removal may change what is detected but not what is stacked.
 */
#include "lucore/luImageBodyAdapter.h"
#include "lucore/luImageFile.h"
#include "lucore/luImageMatcher.h"
#include "lucore/luStackMethod.h"
#include "registration/luCosmetic.h"
#include "registration/luFrameWork.h"
#include "synthetic.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

constexpr int W = 320, H = 240;

// Sets the global stack and matcher options for its lifetime. The destructor puts back the
// defaults, not the values found before, so scopes may follow one another but not nest.
struct CosmeticScope {
    explicit CosmeticScope(bool on, luStackMethod method = luStackMethod::sum) {
        luStackMethodOptions o;
        o.cosmetic = on;
        o.method = method;
        lu_set_stack_method_options(o);
        luImageMatcher::MatcherOptions m(false, false, true, true);
        m.set_bitpix(bitpix_int32);
        luImageMatcher::set_matcher_options(m);
    }
    ~CosmeticScope() {
        lu_set_stack_method_options(luStackMethodOptions());
        luImageMatcher::set_matcher_options(luImageMatcher::MatcherOptions());
    }
};

TEST(SinglePeaks, PeaksGoAndStarsStay) {
    struct Case {
        const char* what;
        double sigma;  ///< of a Gaussian at the centre, 0 for a single pixel
        double height; ///< above the sky
        bool removed;
    };
    // The share of light in the direct neighbours decides. At sigma 0.75 a neighbour has exp(-1 /
    // 1.125), about 41% of the peak, and the star stays; at 0.5 it has exp(-2), about 14%, and the
    // peak goes like a hot pixel.
    const Case cases[] = {
        {"hot pixel", 0.0, 30000, true},    {"faint hot pixel", 0.0, 40, true},
        {"sharp star", 0.75, 20000, false}, {"undersampled star", 0.5, 20000, true},
        {"star", 1.3, 3000, false},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> px(9 * 9, 1000);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x) {
                const double r2 = (x - 4) * (x - 4) + (y - 4) * (y - 4);
                const double v =
                    c.sigma > 0 ? std::exp(-r2 / (2 * c.sigma * c.sigma)) : (r2 == 0 ? 1.0 : 0.0);
                px[std::size_t(y) * 9 + x] += std::uint32_t(std::lround(c.height * v));
            }
        px[0] = 50000; // corners and edges are left alone
        const std::vector<std::uint32_t> before = px;
        luPixelPatch peaks = lu_single_peaks(px.data(), 9, 9);
        // The bright corner would raise the count if it were taken for a peak, so the expected
        // size also covers the border rule.
        ASSERT_EQ(peaks.size(), c.removed ? 1u : 0u) << c.what;
        lu_swap_patch(px.data(), peaks);
        // Only a lone pixel has plain sky all round, so only there is the replacement known to be
        // 1000. The neighbours of a narrow star hold some of its light.
        if (c.removed && c.sigma == 0) {
            EXPECT_EQ(px[4 * 9 + 4], 1000u) << c.what;
        }
        for (std::size_t i = 0; i < px.size(); ++i)
            if (i != 4 * 9 + 4) {
                ASSERT_EQ(px[i], before[i]) << c.what << " at " << i;
            }
        // The first swap left the old value in the patch, so a second one must restore the pixels
        // exactly.
        lu_swap_patch(px.data(), peaks);
        EXPECT_EQ(px, before) << c.what;
    }
}

/// Frames of a drifting sky over a sensor with hot pixels brighter than any
/// star: the brightest "stars" are the hot pixels, which do not move.
class HotPixels : public ::testing::Test {
protected:
    lutest::TempDir dir;
    const std::vector<regtest::Star> sky = regtest::catalogue(70, W, H, 30, 21);
    std::vector<std::string> files;
    std::vector<luTransform> truth;

    void SetUp() override {
        std::mt19937 rng(3);
        std::vector<std::size_t> hot;
        // Rows run from 1 to H - 2 and columns from 1 to W - 2, because peaks on the border are
        // not removed.
        for (int k = 0; k < 40; ++k)
            hot.push_back(std::size_t(rng() % (H - 2) + 1) * W + rng() % (W - 2) + 1);
        for (int f = 0; f < 6; ++f) {
            // The motion grows with f: frame 0 is unmoved, and frame 5 is shifted by 16.5 and
            // -10.5 and turned by 1 degree.
            const luTransform t = regtest::similarity(3.3 * f, -2.1 * f, 0.2 * f, 1, W, H);
            regtest::Frame frame = regtest::render(sky, W, H, t, 1.3, 1000, 3, 10 + unsigned(f));
            // The positions are the same in every frame. Values run from 40000 to 63400 for the
            // 40th pixel, which stays within 16 bits.
            for (std::size_t i = 0; i < hot.size(); ++i)
                frame.pixels[hot[i]] = 40000 + std::uint32_t(i) * 600;
            files.push_back(dir.file("hot" + std::to_string(f) + ".fit"));
            ASSERT_TRUE(regtest::write_fits(frame, files.back()));
            truth.push_back(t);
        }
    }

    /// Largest error over the frames of the transforms the matcher finds; a
    /// rejected frame counts as 1e9.
    double worst_error() {
        // The first frame has the identity transform, so each later frame's true motion is also
        // its motion against this reference. The loop below therefore starts at 1.
        std::unique_ptr<luImageFile> ref(luImageFile::open(files.front()));
        luImageMatcher matcher(nullptr);
        std::list<luStarMap::luStar*> stars;
        // Stars must be found before triangles are built from them, and the matcher must live as
        // long as its triangles are in use.
        matcher.find_stars(ref.get(), stars, lu_match_stars);
        matcher.find_triangles();
        double worst = 0.0;
        for (std::size_t f = 1; f < files.size(); ++f) {
            const luFrameMatch m = lu_match_frame(files[f], false, matcher.triangles(), false);
            worst = std::max(
                worst, m.accepted ? regtest::max_grid_error(m.transform, truth[f], W, H) : 1e9);
        }
        return worst;
    }
};

TEST_F(HotPixels, RegisterOnlyWithThePeaksRemoved) {
    {
        CosmeticScope off(false);
        // A rejected frame passes here as well as a wrong transform, since it counts as 1e9. The
        // block ends the first scope before the second sets its options.
        EXPECT_GT(worst_error(), 1.0);
    }
    CosmeticScope on(true);
    EXPECT_LT(worst_error(), 0.05);
}

TEST_F(HotPixels, StackedPixelsKeepThem) {
    std::vector<std::string> stacks;
    for (bool cosmetic : {false, true}) {
        CosmeticScope scope(cosmetic);
        stacks.push_back(dir.file(cosmetic ? "with.fit" : "without.fit"));
        luImageMatcher matcher(nullptr);
        luImageMatcher::result_list results;
        // Stacking one frame by sum involves no second frame, so the two results can be compared
        // pixel by pixel.
        ASSERT_TRUE(matcher.align_stack_images(stacks.back(), {files.front()}, results));
    }
    std::unique_ptr<luImageFile> a(luImageFile::open(stacks[0])), b(luImageFile::open(stacks[1]));
    ASSERT_TRUE(a && b);
    luImageBodyAdapter pa(a.get()), pb(b.get());
    const std::uint32_t *ma = pa.mono_buffer(), *mb = pb.mono_buffer();
    ASSERT_TRUE(ma && mb);
    // Equality means that the peaks taken out for detection were back in place when the pixels
    // were stacked.
    EXPECT_TRUE(std::equal(ma, ma + W * H, mb));
}

} // namespace
