/*
 * Runs the lumkit program as a process of its own and judges it by exit status, printed text and
 * the files it leaves. Inputs are made from a known RGB pattern with ImageMagick, and the raster
 * files that lumkit saves are read back with Pillow.
 */
#include "raster_fixtures.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace rastertest;

namespace {

// Puts the program's path before the arguments, as the first element of the command that run()
// receives.
lutest::CommandResult lumkit(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {lutest::program("lumkit")};
    argv.insert(argv.end(), args.begin(), args.end());
    return lutest::run(argv);
}

} // namespace

TEST(LumkitRaster, HeaderOfAJpegListsItsExifPairs) {
    lutest::TempDir dir;
    const std::string jpg = dir.file("exif.jpg");
    lutest::write_file(dir.file("in.raw"), rgb_pattern(20, 10));
    ASSERT_TRUE(magick({"-size", "20x10", "-depth", "8", "rgb:" + dir.file("in.raw"), jpg}));
    ASSERT_EQ(lutest::run({"/usr/bin/exiftool", "-q", "-overwrite_original", "-Make=Lumtest",
                           "-ExposureTime=1/125", jpg})
                  .status,
              0);
    const auto r = lumkit({"header", jpg});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Size:\t20 x 10"), std::string::npos) << r.out;
    // The newlines on both sides tie the match to a whole line, so a longer key or value does not
    // pass.
    EXPECT_NE(r.out.find("\nMake\tLumtest\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nExposureTime\t1/125 sec.\n"), std::string::npos) << r.out;
}

TEST(LumkitRaster, SaveConvertsBetweenTheRasterFormats) {
    lutest::TempDir dir;
    const std::string bmp = dir.file("in.bmp");
    lutest::write_file(dir.file("in.raw"), rgb_pattern(21, 9));
    ASSERT_TRUE(
        magick({"-size", "21x9", "-depth", "8", "rgb:" + dir.file("in.raw"), "BMP3:" + bmp}));
    const std::string tif = dir.file("out.tif"), back = dir.file("back.bmp"),
                      jpg = dir.file("grey.jpg");
    // Each step reads what the one before wrote, hence ASSERT. The TIFF goes back to BMP with a
    // range of 0 to 65535, yet back.bmp must equal the 8-bit pattern exactly.
    ASSERT_EQ(lumkit({"save", bmp, tif}).status, 0);
    ASSERT_EQ(lumkit({"save", tif, back, "--black", "0", "--white", "65535"}).status, 0);
    ASSERT_EQ(lumkit({"save", back, jpg, "--bitpix", "8", "--black", "0", "--white", "255"}).status,
              0);
    EXPECT_EQ(pillow_read(tif).rgb, rgb_pattern(21, 9));
    EXPECT_EQ(pillow_read(back).rgb, rgb_pattern(21, 9));
    // JPEG loses detail, so only the single grey channel and the width are checked here.
    const Pillow grey = pillow_read(jpg);
    EXPECT_EQ(grey.mode, "L");
    EXPECT_EQ(grey.xdim, 21);
}

TEST(LumkitRaster, BrokenBmpFailsWithTheReadersMessage) {
    lutest::TempDir dir;
    const std::string bmp = dir.file("cut.bmp");
    lutest::write_file(dir.file("in.raw"), rgb_pattern(21, 9));
    ASSERT_TRUE(
        magick({"-size", "21x9", "-depth", "8", "rgb:" + dir.file("in.raw"), "BMP3:" + bmp}));
    const std::string whole = lutest::read_file(bmp);
    // Row padding is at most 3 bytes, so losing 10 takes real pixel data while the header stays
    // whole.
    lutest::write_file(bmp, whole.substr(0, whole.size() - 10));
    const auto r = lumkit({"header", bmp});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Message:  Read Error"), std::string::npos) << r.err;
    // Saving the same broken file has to report failure through the exit status too.
    EXPECT_EQ(lumkit({"save", bmp, dir.file("out.jpg")}).status, 1);
}
