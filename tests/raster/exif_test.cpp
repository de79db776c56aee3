#include "raster_fixtures.h"
#include "testsupport.h"

#include "lucore/luImageFile.h"
#include "lucore/luImageFileJpg.h"
#include "lucore/luImageHeaderExif.h"

#include <gtest/gtest.h>

#include <string>
#include <utime.h>
#include <vector>

using namespace rastertest;

namespace {

std::string plain_jpeg(const lutest::TempDir& dir, const std::string& name) {
    const std::string path = dir.file(name);
    lutest::write_file(dir.file("in.raw"), rgb_pattern(16, 8));
    EXPECT_TRUE(
        magick({"-size", "16x8", "-depth", "8", "rgb:" + dir.file("in.raw"), "-strip", path}));
    return path;
}

/// Writes EXIF tags with exiftool, then gives the file a known modification time.
void exiftool(const std::string& path, const std::vector<std::string>& tags, time_t mtime) {
    std::vector<std::string> argv = {"/usr/bin/exiftool", "-q", "-overwrite_original"};
    argv.insert(argv.end(), tags.begin(), tags.end());
    argv.push_back(path);
    const auto r = lutest::run(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    const utimbuf times{mtime, mtime};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

std::string value(luImageHeader& h, const std::string& key) {
    auto it = h.find(key);
    return it == h.end() ? "<absent>" : it->second;
}

constexpr time_t jan_2_2024 = 1704164645; // 2024-01-02 03:04:05 UTC

} // namespace

TEST(Exif, LibexifNamesAndTextsOfAnExiftoolFile) {
    lutest::TempDir dir;
    const std::string path = plain_jpeg(dir, "exif.jpg");
    exiftool(path,
             {"-Make=Lumtest", "-Model=Night One", "-ExposureTime=1/60", "-FNumber=2.8", "-ISO=800",
              "-DateTimeOriginal=2023:08:09 22:10:11", "-ExifImageWidth=640",
              "-ExifImageHeight=480"},
             jan_2_2024);
    auto f = open(path);
    ASSERT_TRUE(f);
    luImageHeader& h = *f->header();
    EXPECT_EQ(value(h, "Make"), "Lumtest");
    EXPECT_EQ(value(h, "Model"), "Night One");
    EXPECT_EQ(value(h, "ExposureTime"), "1/60 sec.");
    EXPECT_EQ(value(h, "FNumber"), "f/2.8");
    EXPECT_EQ(value(h, "ISOSpeedRatings"), "800");
    EXPECT_EQ(value(h, "DateTimeOriginal"), "2023:08:09 22:10:11");
    EXPECT_EQ(value(h, "PixelXDimension"), "640");
    EXPECT_EQ(h.xdim(), 640);
    EXPECT_EQ(h.ydim(), 480);
    EXPECT_EQ(f->xdim(), 16) << "the decoded size, not the EXIF claim";
    EXPECT_NEAR(f->exposure(), 1.0 / 60.0, 1e-12);

    // The EXIF date is not parsed: the image time is the file's time.
    const struct tm* t = h.image_time();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->tm_year, 124);
    EXPECT_EQ(t->tm_mon, 0);
    EXPECT_EQ(t->tm_mday, 2);
    EXPECT_EQ(t->tm_hour, 3);
    EXPECT_EQ(t->tm_min, 4);
    EXPECT_EQ(t->tm_sec, 5);
}

TEST(Exif, ExposureTexts) {
    lutest::TempDir dir;
    const std::pair<const char*, double> cases[] = {
        {"30", 30.0}, {"1/4000", 1.0 / 4000}, {"2", 2.0}};
    for (const auto& [given, seconds] : cases) {
        SCOPED_TRACE(given);
        const std::string path = plain_jpeg(dir, "e.jpg");
        exiftool(path, {std::string("-ExposureTime=") + given}, jan_2_2024);
        auto f = open(path);
        ASSERT_TRUE(f);
        EXPECT_NEAR(f->exposure(), seconds, 1e-12);
    }
}

TEST(Exif, JpegWithoutExifHasEmptyHeaderAndNoTime) {
    lutest::TempDir dir;
    auto f = open(plain_jpeg(dir, "plain.jpg"));
    ASSERT_TRUE(f);
    luImageHeader& h = *f->header();
    EXPECT_EQ(h.size(), 0u);
    EXPECT_EQ(h.xdim(), -1);
    EXPECT_EQ(h.ydim(), -1);
    EXPECT_EQ(h.image_time(), nullptr);
    EXPECT_EQ(f->exposure(), -1.0);
}

TEST(Exif, BrokenJpegStillShowsItsExifPairs) {
    lutest::TempDir dir;
    const std::string path = plain_jpeg(dir, "cut.jpg");
    exiftool(path, {"-Make=Lumtest"}, jan_2_2024);
    const std::string whole = lutest::read_file(path);
    lutest::write_file(path, whole.substr(0, whole.size() - 40));
    EXPECT_FALSE(open(path));
    EXPECT_EQ(error_value("Make"), "Lumtest");
}

TEST(Exif, ExifSizeDoesNotStandInForMissingPixels) {
    lutest::TempDir dir;
    const std::string path = plain_jpeg(dir, "cut.jpg");
    exiftool(path, {"-ExifImageWidth=640", "-ExifImageHeight=480"}, jan_2_2024);
    const std::string whole = lutest::read_file(path);
    lutest::write_file(path, whole.substr(0, whole.size() - 40));
    luImageFileJpg f(path);
    EXPECT_EQ(f.header()->xdim(), 640);
    EXPECT_EQ(f.xdim(), -1);
    EXPECT_EQ(f.ydim(), -1);
    EXPECT_EQ(f.body()->imageBufferRGB(), nullptr);
}

TEST(Exif, ReadOfAMissingOrForeignFileChangesNothing) {
    lutest::TempDir dir;
    lutest::write_file(dir.file("x.bin"), std::string(100, 'q'));
    for (const std::string& path : {dir.file("missing.jpg"), dir.file("x.bin")}) {
        luImageHeaderExif h;
        h.read(path);
        EXPECT_EQ(h.size(), 0u);
        EXPECT_EQ(h.image_time(), nullptr);
    }
}
