#include "lucore/luImageBodyAdapter.h"
#include "lucore/luImageFile.h"
#include "lucore/luImageFileProxy.h"
#include "lucore/luImageMatcher.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

/// A window of a real image, as an in-memory frame.
std::unique_ptr<luImageFileProxy> window(luImageFile& file, int x0, int y0, int w, int h) {
    luImageBodyAdapter adapter(&file);
    const std::uint32_t* mono = adapter.mono_buffer();
    std::vector<std::uint32_t> part(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            part[std::size_t(y) * w + x] = mono[std::size_t(y + y0) * file.xdim() + x + x0];
    auto image = std::make_unique<luImageFileProxy>();
    image->proxy_body()->set_image(part.data(), w, h);
    return image;
}

/// Two overlapping windows of real sky: the transform is their offset (within the
/// centroid shifts of blended stars, whose thresholds differ between the windows).
TEST(RealData, OverlappingWindowsOfRealSkyGiveTheirOffset) {
    if (!lutest::have_testdata())
        GTEST_SKIP() << "no shared test data";
    struct Case {
        const char* file;
        int dx, dy;
    } cases[] = {
        {"fits-single/2mass_gc_jhk/gc_2mass_j.fits", 23, 11},
        {"fits-single/2mass_gc_jhk/gc_2mass_h.fits", -17, 31},
    };
    for (const Case& c : cases) {
        std::unique_ptr<luImageFile> file(luImageFile::open(lutest::testdata(c.file)));
        ASSERT_TRUE(file) << c.file;
        const int w = file->xdim() - 100, h = file->ydim() - 100;
        auto ref = window(*file, 50, 50, w, h);
        auto frame = window(*file, 50 + c.dx, 50 + c.dy, w, h);
        luImageMatcher rm(nullptr), fm(nullptr);
        std::list<luStarMap::luStar*> rs, fs;
        rm.find_stars(ref.get(), rs, 15);
        ASSERT_TRUE(rm.find_triangles()) << c.file;
        fm.find_stars(frame.get(), fs, 15);
        fm.find_triangles();
        luTransform t;
        double residual = 1.0e9;
        ASSERT_TRUE(rm.triangles()->match_triangles(*fm.triangles(), t, residual))
            << c.file << " residual " << residual;
        // frame pixel (x, y) is reference pixel (x + dx, y + dy)
        for (const auto& [x, y] :
             {std::pair{0.0, 0.0}, {double(w), 0.0}, {0.0, double(h)}, {double(w), double(h)}}) {
            EXPECT_NEAR(t.x(x, y), x + c.dx, 0.1) << c.file;
            EXPECT_NEAR(t.y(x, y), y + c.dy, 0.1) << c.file;
        }
    }
}

} // namespace
