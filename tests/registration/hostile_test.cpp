/*
 * Puts the matcher under strain with frames that hold no usable star pattern, with a very crowded
 * field and with a colour frame among grey ones. The direct tests follow the order the matcher
 * needs: find stars, build triangles, then compare two sets of triangles. The colour test goes
 * through the whole alignment from files. A failed match must be reported through its return value
 * and residual, not by a crash.
 */
#include "lucore/luImageFile.h"
#include "lucore/luImageMatcher.h"
#include "synthetic.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

// A frame given as a size and a function of x and y, so that large frames need no stored data.
struct Hostile {
    const char* name;
    int width, height;
    std::function<std::uint32_t(int, int)> pixel;
};

regtest::Frame make(const Hostile& h) {
    regtest::Frame f{h.width, h.height,
                     std::vector<std::uint32_t>(std::size_t(h.width) * h.height)};
    // Pixels are asked for row by row. The noise case draws from a shared generator, so this order
    // decides which frame comes out.
    for (int y = 0; y < h.height; ++y)
        for (int x = 0; x < h.width; ++x)
            f.pixels[std::size_t(y) * h.width + x] = h.pixel(x, y);
    return f;
}

/// Every odd frame is found, turned into triangles and matched against a
/// normal star field without crashing; the match fails cleanly.
TEST(Hostile, OddFramesFailCleanly) {
    const auto sky = regtest::catalogue(150, 800, 600, 0, 31);
    const auto normal = regtest::render(sky, 800, 600, luTransform());
    luImageMatcher ref(nullptr);
    std::list<luStarMap::luStar*> ref_stars;
    auto ref_image = regtest::proxy(normal);
    ref.find_stars(ref_image.get(), ref_stars, 15);
    ASSERT_TRUE(ref.find_triangles());

    // The fixed start makes the noise frame the same in every run.
    std::mt19937 rng(5);
    // The 1 x 1, 2 x 2 and 1 x 500 frames have no pixel with neighbours on all sides. The rising
    // diagonal is one uphill path across 2000 rows, which strains a climb to the peak. The values
    // of 4000000000 and 4294967295 do not fit a signed 32-bit integer.
    const Hostile cases[] = {
        {"all equal", 600, 400, [](int, int) { return 1234u; }},
        {"all zero", 300, 200, [](int, int) { return 0u; }},
        {"1 x 1", 1, 1, [](int, int) { return 65535u; }},
        {"2 x 2", 2, 2, [](int x, int y) { return std::uint32_t(x * 40000 + y); }},
        {"1 x 500", 1, 500, [](int, int y) { return std::uint32_t(y % 7 ? 10 : 60000); }},
        {"saturated half", 1000, 1000,
         [](int, int y) { return y < 500 ? 65535u : 1000u + (y % 13); }},
        {"rising diagonal", 2000, 2000, [](int x, int y) { return std::uint32_t(x + y); }},
        {"rising checkerboard", 1500, 1500,
         [](int x, int y) { return (x + y) % 2 ? 4000000000u : std::uint32_t(x + y); }},
        {"noise", 2000, 2000, [&](int, int) { return std::uint32_t(rng() % 60000); }},
        {"extreme values", 500, 500,
         [](int x, int y) { return (x * 7 + y * 3) % 11 ? 4294967295u : 0u; }},
    };
    for (const Hostile& h : cases) {
        auto image = regtest::proxy(make(h));
        luImageMatcher matcher(nullptr);
        std::list<luStarMap::luStar*> stars;
        // Finding no star still counts as success; only the limit of 15 is checked for the list.
        EXPECT_TRUE(matcher.find_stars(image.get(), stars, 15)) << h.name;
        EXPECT_LE(stars.size(), 15u) << h.name;
        // The result is left unchecked because a frame with fewer than three stars has no triangle
        // to build.
        matcher.find_triangles();
        luTransform t;
        // Starts at a value that is no failure code, so the check below proves that the match set
        // one: -1, -2 or -3.
        double residual = 1.0e9;
        EXPECT_FALSE(ref.triangles()->match_triangles(*matcher.triangles(), t, residual)) << h.name;
        EXPECT_TRUE(residual == -1.0 || residual == -2.0 || residual == -3.0) << h.name;
    }
}

TEST(Hostile, TwentyThousandStars) {
    const auto sky = regtest::catalogue(20000, 2000, 2000, 0, 32);
    const auto frame = regtest::render(sky, 2000, 2000, luTransform(), 0.8, 1000, 3);
    auto image = regtest::proxy(frame);
    luImageMatcher matcher(nullptr);
    std::list<luStarMap::luStar*> all;
    // A count of 0 asks for all stars. With 200 pixels of area for each, some merge with their
    // neighbours, hence the wide range expected below.
    matcher.find_stars(image.get(), all, 0);
    EXPECT_GT(all.size(), 12000u);
    EXPECT_LE(all.size(), 20000u);
    // Triangles of all stars would be C(n, 3): the run's 15 and the viewer's 20 only.
    EXPECT_TRUE(matcher.find_triangles());
    // Twenty stars give 20 * 19 * 18 / 6 = 1140 triangles, while fifteen give 455. All 20000 would
    // give more than 10^12.
    EXPECT_LE(matcher.triangles()->triangle_size(), 1140u);
}

TEST(Hostile, ColourFrameAmongGreyIsMatchedAsGrey) {
    lutest::TempDir dir;
    const auto sky = regtest::catalogue(80, 320, 240, 20, 33);
    const std::string ref = dir.file("ref.fit");
    ASSERT_TRUE(regtest::write_fits(regtest::render(sky, 320, 240, luTransform()), ref));
    const auto shifted =
        regtest::render(sky, 320, 240, regtest::similarity(6, -4, 0, 1, 320, 240), 1.3, 20, 1);
    const std::string grey = dir.file("grey.fit");
    ASSERT_TRUE(regtest::write_fits(shifted, grey));
    // The same frame as an 8-bit colour TIFF, written by Pillow.
    const std::string colour = dir.file("colour.tif");
    // Dividing by 256 brings 16-bit values into 8 bits, so 25600 becomes 100, and the three
    // channels are equal. The colour frame thus has the same stars in the same places with coarser
    // brightness.
    const auto made = lutest::run_python(
        "import sys; from astropy.io import fits; import numpy as np; from PIL import Image\n"
        "d = fits.getdata(sys.argv[1]).astype(float)\n"
        "g = np.clip(d / 256.0, 0, 255).astype(np.uint8)\n"
        "Image.fromarray(np.dstack([g, g, g]), 'RGB').save(sys.argv[2])\n",
        {grey, colour});
    ASSERT_EQ(made.status, 0) << made.err;
    luImageMatcher matcher(nullptr);
    luImageMatcher::result_list results;
    ASSERT_TRUE(matcher.align_stack_images(dir.file("stack.fit"), {ref, colour, grey}, results));
    // The results keep the order of the input list, and the reference is listed as accepted too.
    const luImageMatcher::result_list want = {{ref, true}, {colour, true}, {grey, true}};
    EXPECT_EQ(results, want);
}

} // namespace
