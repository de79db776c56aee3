/*
 * Checks what is read from the EXIF data of JPEG and TIFF files: names and texts of tags,
 * exposure, time of the picture, and how the EXIF size relates to the decoded one. plain_jpeg()
 * makes a file without metadata, exiftool() adds chosen tags and then sets a fixed file time, and
 * the tests read the result through open() or a reader class. The order of those helpers matters,
 * because rewriting a file renews its modification time. Damaged and foreign files are covered as
 * well.
 */
#include "raster_fixtures.h"
#include "testsupport.h"

#include "lucore/luHeaderSummary.h"
#include "lucore/luImageFile.h"
#include "lucore/luImageFileJpg.h"
#include "lucore/luImageHeaderExif.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <utime.h>
#include <vector>

using namespace rastertest;

namespace {

// "-strip" drops all metadata, so any pair found later was put there by the test. Calling it again
// with the same name starts over from a plain file.
std::string plain_jpeg(const lutest::TempDir& dir, const std::string& name) {
    const std::string path = dir.file(name);
    lutest::write_file(dir.file("in.raw"), rgb_pattern(16, 8));
    // EXPECT rather than ASSERT, because an ASSERT returns without a value and so needs a void
    // function.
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
    // A failed ASSERT leaves this helper alone; the calling test runs on.
    ASSERT_EQ(r.status, 0) << r.err;
    const utimbuf times{mtime, mtime};
    // Must follow the exiftool run, which replaces the file and with it the modification time.
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

// Tells a missing key from one with empty text, and looks it up without adding it to the header.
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
    // Two sets of names meet here: exiftool's ISO and ExifImageWidth are looked up as
    // ISOSpeedRatings and PixelXDimension. The values carry libexif's formatting, such as "f/2.8".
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
    // The EXIF size is deliberately false, as the picture is 16 x 8. The header repeats the claim,
    // while the file and its summary give the decoded size.
    EXPECT_EQ(h.xdim(), 640);
    EXPECT_EQ(h.ydim(), 480);
    EXPECT_EQ(f->xdim(), 16) << "the decoded size, not the EXIF claim";
    EXPECT_NEAR(f->exposure(), 1.0 / 60.0, 1e-12);

    EXPECT_EQ(lu_header_summary(*f).size, "16 x 8");
}

namespace {

// Makes a null time comparable, so that a missing time fails with readable text. The format yields
// 19 characters, well within the 32.
std::string time_text(const struct tm* t) {
    if (!t)
        return "<none>";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", t);
    return text;
}

} // namespace

// The camera's clock, not the file's: a copy keeps the time of the picture.
TEST(Exif, ImageTimeFromTheCameraClockThenTheFileTime) {
    struct Case {
        const char* name;
        std::vector<std::string> tags;
        const char* time;
    };
    // The order of preference, one step per case: DateTimeOriginal, then DateTime (exiftool's
    // ModifyDate), then the file's own time. A date of all zeros counts as absent and passes the
    // choice on. The last case expects jan_2_2024 as UTC.
    const Case cases[] = {
        {"original first",
         {"-DateTimeOriginal=2023:08:09 22:10:11", "-ModifyDate=2023:09:01 01:02:03"},
         "2023-08-09 22:10:11"},
        {"then DateTime", {"-ModifyDate=2023:09:01 01:02:03"}, "2023-09-01 01:02:03"},
        {"clock never set",
         {"-DateTimeOriginal=0000:00:00 00:00:00", "-ModifyDate=2022:02:03 04:05:06"},
         "2022-02-03 04:05:06"},
        {"no date", {"-Make=Lumtest"}, "2024-01-02 03:04:05"},
    };
    lutest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilt on each pass, so tags from the case before cannot leak into this one.
        const std::string path = plain_jpeg(dir, "t.jpg");
        exiftool(path, c.tags, jan_2_2024);
        auto f = open(path);
        ASSERT_TRUE(f);
        EXPECT_EQ(time_text(f->header()->image_time()), c.time);
    }
}

// Saved as FITS, the camera's time becomes DATE-OBS, for JPEG and TIFF alike.
TEST(Exif, CameraTimeReachesDateObs) {
    lutest::TempDir dir;
    const std::string jpeg = plain_jpeg(dir, "t.jpg");
    exiftool(jpeg, {"-DateTimeOriginal=2023:08:09 22:10:11"}, jan_2_2024);
    const std::string tiff = dir.file("t.tif");
    ASSERT_TRUE(magick({jpeg, tiff}));
    // The TIFF is made from the JPEG, so it gets a date of its own; otherwise a passing result
    // could come from a copied tag. The later ModifyDate checks that the original time wins here
    // too.
    exiftool(tiff, {"-DateTimeOriginal=2021:03:04 05:06:07", "-ModifyDate=2022:01:01 00:00:00"},
             jan_2_2024);
    const std::pair<std::string, const char*> cases[] = {{jpeg, "2023-08-09T22:10:11"},
                                                         {tiff, "2021-03-04T05:06:07"}};
    for (const auto& [path, date_obs] : cases) {
        SCOPED_TRACE(path);
        auto f = open(path);
        ASSERT_TRUE(f);
        // Both passes save to the same path, so the second one also has to replace an existing
        // file.
        const std::string out = dir.file("out.fit");
        ASSERT_TRUE(f->save(out, nullptr));
        const auto r = lutest::run_python("import sys\nfrom astropy.io import fits\n"
                                          "print(fits.getheader(sys.argv[1])['DATE-OBS'])\n",
                                          {out});
        ASSERT_EQ(r.status, 0) << r.err;
        // FITS wants a T between date and time, and print() adds the newline.
        EXPECT_EQ(r.out, std::string(date_obs) + "\n");
    }
}

TEST(Exif, ExposureTexts) {
    lutest::TempDir dir;
    // Whole seconds and a fraction are displayed in different forms, and both have to become
    // seconds again. The tolerance of 1e-12 leaves no room for a rounded decimal: 1/4000 must be
    // 0.00025.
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
    // The file does have a modification time, but without any EXIF data it is not used, unlike a
    // file that has EXIF tags and merely lacks a date.
    EXPECT_EQ(h.image_time(), nullptr);
    EXPECT_EQ(f->exposure(), -1.0);
}

TEST(Exif, JpegWithoutAFrameFailsAndShowsItsExifPairs) {
    lutest::TempDir dir;
    const std::string path = plain_jpeg(dir, "cut.jpg");
    exiftool(path,
             {"-Make=Lumtest", "-ExifImageWidth=640", "-ExifImageHeight=480",
              "-DateTimeOriginal=2023:08:09 22:10:11"},
             jan_2_2024);
    const std::string whole = lutest::read_file(path);
    // SOI and the APP1 segment, then EOI: EXIF data and no frame at all.
    const std::size_t app1 = whole.find("\xff\xe1");
    ASSERT_NE(app1, std::string::npos);
    // The length is stored high byte first and counts its own two bytes but not the marker, hence
    // 2 + length below: bytes 01 20 mean 288, and 290 are copied.
    const std::size_t length =
        (std::size_t((unsigned char)whole[app1 + 2]) << 8) | (unsigned char)whole[app1 + 3];
    lutest::write_file(path, "\xff\xd8" + whole.substr(app1, 2 + length) + "\xff\xd9");
    EXPECT_FALSE(open(path));
    // The pairs read before the failure are kept in the error header beside the message.
    EXPECT_EQ(error_value("Make"), "Lumtest");
    EXPECT_EQ(error_value("Message:"), "JPEG datastream contains no image");
    // The false EXIF size must not let the program go on as if there were an image.
    const auto r = lutest::run({lutest::program("lumkit"), "stars", path});
    EXPECT_NE(r.status, 0);
}

TEST(Exif, ExifSizeDoesNotStandInForTheFrame) {
    lutest::TempDir dir;
    const std::string path = plain_jpeg(dir, "cut.jpg");
    exiftool(path, {"-ExifImageWidth=640", "-ExifImageHeight=480"}, jan_2_2024);
    const std::string whole = lutest::read_file(path);
    // Takes away the end of the scan but leaves EXIF data and frame header whole.
    lutest::write_file(path, whole.substr(0, whole.size() - 40));
    // Built directly instead of through open(), so the object can be examined before and after its
    // pixels are asked for.
    luImageFileJpg f(path);
    EXPECT_EQ(f.header()->xdim(), 640);
    EXPECT_EQ(f.xdim(), 16) << "the frame's size, read from its header";
    EXPECT_EQ(f.ydim(), 8);
    // Asking for the buffer starts the decoding, which fails. The sizes have to be checked before
    // this call, since they turn to -1 after it.
    EXPECT_EQ(f.body()->imageBufferRGB(), nullptr);
    EXPECT_EQ(f.xdim(), -1) << "no size once the pixels proved unreadable";
    EXPECT_EQ(f.ydim(), -1);
}

TEST(Exif, ReadOfAMissingOrForeignFileChangesNothing) {
    lutest::TempDir dir;
    lutest::write_file(dir.file("x.bin"), std::string(100, 'q'));
    // One path does not exist and the other holds no JPEG data. Neither may leave pairs or a time,
    // not even the file time of x.bin.
    for (const std::string& path : {dir.file("missing.jpg"), dir.file("x.bin")}) {
        luImageHeaderExif h;
        h.read(path);
        EXPECT_EQ(h.size(), 0u);
        EXPECT_EQ(h.image_time(), nullptr);
    }
}
