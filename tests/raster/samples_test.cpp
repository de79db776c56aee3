/*
 * Decodes BMP, TIFF and JPEG sample files and holds the results against Pillow's decoding of the
 * same file or against fixed texts and numbers. Each test first skips itself when the samples are
 * absent, then opens a file through the factory and checks the pointer before any use. Error texts
 * are read after the open that set them and before another open, since the error header is shared
 * by the process.
 */
#include "raster_fixtures.h"
#include "testsupport.h"

#include "lucore/luHeaderSummary.h"
#include "lucore/luImageFile.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

using namespace rastertest;

namespace {

// GTEST_SKIP returns from the function it stands in, so this has to be a macro used directly in a
// test body; in a helper function it would leave only the helper.
#define NEED_TESTDATA()                                                                            \
    if (!lutest::have_testdata())                                                                  \
    GTEST_SKIP() << "the shared sample files are absent"

// A missing key gives "<absent>", so a failure message tells it apart from a key with an empty
// value.
std::string value(luImageHeader& h, const std::string& key) {
    auto it = h.find(key);
    return it == h.end() ? "<absent>" : it->second;
}

} // namespace

TEST(RasterSamples, BmpFilesReadAsPillowDoes) {
    NEED_TESTDATA();
    for (const char* name :
         {"mei_16color-10x10.bmp", "mei_256color-10x10.bmp", "mei_24bpp-10x10.bmp",
          "mei_programming.BMP", "photoprism_example_24bit.bmp",
          "photoprism_yellow_rose_32bit_topdown.bmp"}) {
        SCOPED_TRACE(name);
        const std::string path = lutest::testdata(std::string("bmp/") + name);
        auto f = open(path);
        ASSERT_TRUE(f) << error_value("Message:");
        const Pillow p = pillow_read(path);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(f->xdim(), p.xdim);
        EXPECT_EQ(f->ydim(), p.ydim);
        EXPECT_EQ(body_rgb(*f), p.rgb);
    }
}

TEST(RasterSamples, Os2IconWithABmpNameFailsCleanly) {
    NEED_TESTDATA();
    EXPECT_FALSE(open(lutest::testdata("bmp/mei_QC.BMP")));
    EXPECT_EQ(error_value("Message:"), "Unsupported BMP header size: 12 bytes");
}

TEST(RasterSamples, PhotoshopLzwTiff) {
    NEED_TESTDATA();
    const std::string path = lutest::testdata("tiff/photoshop_lzw_example.tif");
    auto f = open(path);
    ASSERT_TRUE(f);
    const Pillow p = pillow_read(path);
    ASSERT_TRUE(p.ok);
    // The loop below indexes the library's buffer by the length of Pillow's picture, so both sizes
    // must agree before it runs.
    ASSERT_EQ(f->xdim(), p.xdim);
    ASSERT_EQ(f->ydim(), p.ydim);
    const unsigned short* bgr = f->body()->imageBufferRGB16();
    ASSERT_TRUE(bgr);
    std::string rgb8(p.rgb.size(), '\0');
    for (std::size_t i = 0; i < rgb8.size(); i += 3)
        for (int c = 0; c < 3; ++c) {
            // An 8-bit value widened to 16 bits is v * 257, so a zero remainder shows that the
            // division loses nothing: 200 is stored as 51400 and comes back as 200. The index i +
            // 2 - c turns blue-first into red-first.
            ASSERT_EQ(bgr[i + 2 - c] % 257, 0);
            rgb8[i + c] = char(bgr[i + 2 - c] / 257);
        }
    EXPECT_EQ(rgb8, p.rgb);
}

namespace {

/// The image time is the camera's DateTimeOriginal whenever it holds a date.
void expect_camera_time(const luImageHeader& h) {
    auto it = h.find("DateTimeOriginal");
    // rfind with position 0 tests only the start of the text; a date beginning with "0000" is
    // treated as unset and not checked.
    if (it == h.end() || it->second.rfind("0000", 0) == 0)
        return;
    const struct tm* t = h.image_time();
    ASSERT_TRUE(t);
    char text[32];
    std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", t);
    EXPECT_EQ(text, it->second);
}

} // namespace

TEST(RasterSamples, CameraJpegsDecodeAsPillowDoes) {
    NEED_TESTDATA();
    for (const char* folder : {"jpeg-exif/camera_original", "jpeg-exif/exif_from_camera_resized"})
        for (const auto& entry : std::filesystem::directory_iterator(lutest::testdata(folder))) {
            const std::string path = entry.path().string();
            SCOPED_TRACE(path);
            auto f = open(path);
            ASSERT_TRUE(f);
            const Pillow p = pillow_read(path);
            ASSERT_TRUE(p.ok);
            EXPECT_EQ(f->xdim(), p.xdim);
            EXPECT_EQ(f->ydim(), p.ydim);
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing both complete pixel
            // strings.
            EXPECT_TRUE(body_rgb(*f) == p.rgb);
            EXPECT_GT(f->header()->size(), 0u);
            EXPECT_EQ(lu_header_summary(*f).size,
                      std::to_string(p.xdim) + " x " + std::to_string(p.ydim));
            expect_camera_time(*f->header());
        }
}

TEST(RasterSamples, CameraExifTextsAndExposure) {
    NEED_TESTDATA();
    auto canon = open(lutest::testdata("jpeg-exif/camera_original/22-canon_tags.jpg"));
    ASSERT_TRUE(canon);
    EXPECT_EQ(value(*canon->header(), "Make"), "Canon");
    EXPECT_EQ(value(*canon->header(), "ExposureTime"), "1/6 sec.");
    EXPECT_NEAR(canon->exposure(), 1.0 / 6.0, 1e-9);

    // Resized after the camera wrote its EXIF: the pixels give the size.
    auto kodak = open(lutest::testdata("jpeg-exif/exif_from_camera_resized/kodak-dc240.jpg"));
    ASSERT_TRUE(kodak);
    // The header keeps the 1280 columns that the EXIF data states, while the file object reports
    // the decoded width of 640.
    EXPECT_EQ(kodak->header()->xdim(), 1280);
    EXPECT_EQ(kodak->xdim(), 640);
    EXPECT_EQ(kodak->ydim(), 480);

    auto sony = open(lutest::testdata("jpeg-exif/exif_from_camera_resized/sony-d700.jpg"));
    ASSERT_TRUE(sony);
    // This file gives no exposure, shown as -1, yet its header still yields a time.
    EXPECT_EQ(sony->exposure(), -1.0);
    EXPECT_TRUE(sony->header()->image_time());
}

TEST(RasterSamples, TruncatedCameraJpegFailsButShowsItsExif) {
    NEED_TESTDATA();
    lutest::TempDir dir;
    const std::string whole =
        lutest::read_file(lutest::testdata("jpeg-exif/camera_original/Nikon_D70.jpg"));
    const std::string path = dir.file("cut.jpg");
    // EXIF data stands near the start of a JPEG, so it survives the cut while the end of the
    // compressed picture is lost.
    lutest::write_file(path, whole.substr(0, whole.size() * 2 / 3));
    auto f = open(path);
    // Either outcome is accepted: an open that succeeds must then give no pixels, and one that
    // fails must have left the camera's make in the error header.
    if (f)
        EXPECT_EQ(f->body()->imageBufferRGB(), nullptr) << "a truncated JPEG gave pixels";
    else
        EXPECT_EQ(error_value("Make"), "NIKON CORPORATION");
}
