/*
 * Checks JPEG reading and writing against Pillow and ImageMagick. Reading must match Pillow's
 * decoding exactly, while writing is lossy and is measured against the loss of Pillow's own
 * quality-75 file of the same picture. The broken files fall into two groups that follow the
 * reader's two stages: a bad frame header makes open() fail, whereas bad scan data shows up when
 * the pixels are loaded or saved.
 */
#include "raster_fixtures.h"
#include "testsupport.h"

#include "lucore/luImageFile.h"
#include "lucore/luImageOptions.h"
#include "lucore/luSaveFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace rastertest;

namespace {

/// A JPEG of the test pattern written by Pillow (quality 90) in `mode` ("RGB" or "L").
std::string pillow_jpeg(const lutest::TempDir& dir, const std::string& name,
                        const std::string& mode, int w, int h, const std::string& options = "") {
    const std::string raw = dir.file(name + ".raw"), out = dir.file(name);
    lutest::write_file(raw, rgb_pattern(w, h));
    // The options text is pasted into the save() call behind quality=90, so it has to begin with a
    // comma: ", progressive=True".
    const std::string code = "import sys\nfrom PIL import Image\n"
                             "im = Image.frombytes('RGB', (int(sys.argv[3]), int(sys.argv[4])),"
                             " open(sys.argv[1], 'rb').read())\n"
                             "im.convert(sys.argv[5]).save(sys.argv[2], quality=90" +
                             options + ")\n";
    const auto r = lutest::run_python(code, {raw, out, std::to_string(w), std::to_string(h), mode});
    EXPECT_EQ(r.status, 0) << r.err;
    return out;
}

/// Offset of the first byte of entropy-coded data (after the first SOS segment).
std::size_t scan_start(const std::string& jpeg) {
    const std::size_t sos = jpeg.find("\xff\xda");
    const std::size_t length =
        (std::size_t((unsigned char)jpeg[sos + 2]) << 8) | (unsigned char)jpeg[sos + 3];
    return sos + 2 + length;
}

} // namespace

TEST(JpegRead, ColourAndGreyFromPillowAndImageMagick) {
    lutest::TempDir dir;
    const std::string magick_progressive = dir.file("progressive.jpg");
    lutest::write_file(dir.file("in.raw"), rgb_pattern(61, 37, 5));
    // Progressive coding and halved chroma take other paths in the decoder than the Pillow files
    // do. Neither 61 nor 37 is a multiple of 8 or 16, so the last blocks are only partly used.
    ASSERT_TRUE(magick({"-size", "61x37", "-depth", "8", "rgb:" + dir.file("in.raw"), "-interlace",
                        "Plane", "-sampling-factor", "2x2", magick_progressive}));
    const std::string files[] = {pillow_jpeg(dir, "colour.jpg", "RGB", 61, 37),
                                 pillow_jpeg(dir, "grey.jpg", "L", 61, 37), magick_progressive};
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        auto f = open(path);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->xdim(), 61);
        EXPECT_EQ(f->ydim(), 37);
        EXPECT_EQ(f->bitpix(), 8);
        EXPECT_EQ(f->body()->min_value(), 0.0);
        EXPECT_EQ(f->body()->max_value(), 255.0);
        const Pillow p = pillow_read(path);
        ASSERT_TRUE(p.ok);
        // No tolerance: another inverse transform or another way to enlarge the chroma would
        // already differ.
        EXPECT_EQ(body_rgb(*f), p.rgb);
    }
}

namespace {

/// Pillow's own quality-75 JPEG of `rgb` (mode "RGB" or "L"), as Pillow decodes it.
std::string pillow_q75(const lutest::TempDir& dir, const std::string& rgb, int w, int h,
                       const std::string& mode) {
    lutest::write_file(dir.file("q75.raw"), rgb);
    const std::string code = "import sys\nfrom PIL import Image\n"
                             "im = Image.frombytes('RGB', (int(sys.argv[3]), int(sys.argv[4])),"
                             " open(sys.argv[1], 'rb').read())\n"
                             "im.convert(sys.argv[5]).save(sys.argv[2], quality=75)\n";
    const auto r = lutest::run_python(code, {dir.file("q75.raw"), dir.file("q75.jpg"),
                                             std::to_string(w), std::to_string(h), mode});
    EXPECT_EQ(r.status, 0) << r.err;
    return pillow_read(dir.file("q75.jpg")).rgb;
}

} // namespace

TEST(JpegWrite, PillowReadsColourWithinQuality75) {
    lutest::TempDir dir;
    auto f = open(pillow_jpeg(dir, "src.jpg", "RGB", 64, 48));
    ASSERT_TRUE(f);
    // Serves as reference for the errors below and as proof that saving leaves the source as it
    // was.
    const std::string before = body_rgb(*f);
    const std::string out = dir.file("out.jpg");
    ASSERT_TRUE(f->save(out, nullptr));
    EXPECT_EQ(body_rgb(*f), before) << "the save left red and blue swapped in the source";

    // The extra Python line's output arrives in p.info: three components, and 0 for not
    // progressive.
    const Pillow p = pillow_read(out, "print(im.layers, im.info.get('progressive', 0))\n");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.xdim, 64);
    EXPECT_EQ(p.ydim, 48);
    EXPECT_EQ(p.mode, "RGB");
    EXPECT_EQ(p.info, "3 0\n");
    const Difference ours = compare(p.rgb, before);
    const Difference q75 = compare(pillow_q75(dir, before, 64, 48, "RGB"), before);
    // Leaves 5 percent plus 0.05 for differences between encoders: a Pillow mean of 2.0 would
    // allow 2.15.
    EXPECT_LE(ours.mean, q75.mean * 1.05 + 0.05);
    EXPECT_LE(ours.max, q75.max + 2);
}

TEST(JpegWrite, Bitpix8WritesOneGreyComponent) {
    lutest::TempDir dir;
    auto f = open(pillow_jpeg(dir, "src.jpg", "RGB", 40, 30));
    ASSERT_TRUE(f);
    const std::string rgb = body_rgb(*f);
    // Maps 0 to 255 onto the output range and asks for 8-bit grey although the source has colour.
    luImageOptions options(0, 255, bitpix_mono8);
    const std::string out = dir.file("grey.jpg");
    ASSERT_TRUE(f->save(out, &options));

    const Pillow p = pillow_read(out, "print(im.layers)\n");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.mode, "L");
    EXPECT_EQ(p.info, "1\n");
    std::string grey;
    // Builds the expected grey from the usual luminance weights, cut down to a whole number: pure
    // red gives 0.299 * 255 = 76.245, so 76. Each value is stored three times to match Pillow's
    // three bytes per pixel.
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        const double v = 0.299 * (unsigned char)rgb[i] + 0.587 * (unsigned char)rgb[i + 1] +
                         0.114 * (unsigned char)rgb[i + 2];
        grey += std::string(3, char(int(v)));
    }
    const Difference ours = compare(p.rgb, grey);
    const Difference q75 = compare(pillow_q75(dir, grey, 40, 30, "L"), grey);
    EXPECT_LE(ours.mean, q75.mean * 1.05 + 0.05);
}

TEST(JpegRead, BrokenFilesGiveNoPixels) {
    lutest::TempDir dir;
    const std::string good = lutest::read_file(pillow_jpeg(dir, "good.jpg", "RGB", 200, 120));
    ASSERT_GT(good.size(), 1000u);
    std::string second_frame = good;
    const std::size_t scan = scan_start(good);
    // Puts a frame marker with an empty segment 200 bytes into the scan, where a decoder expects
    // coded data or a restart marker.
    second_frame.replace(scan + 200, 4, "\xff\xc0\x00\x02", 4);
    std::string huge = good;
    const std::size_t sof = good.find("\xff\xc0");
    // Height and width start five bytes after the marker's first byte, behind marker (2), segment
    // length (2) and precision (1). 0xea60 is 60000.
    huge.replace(sof + 5, 4, "\xea\x60\xea\x60", 4); // 60000 x 60000 in a few kilobytes

    const std::string progressive =
        lutest::read_file(pillow_jpeg(dir, "prog.jpg", "RGB", 200, 120, ", progressive=True"));

    // A frame header that cannot be read: no file, and libjpeg's reason.
    const std::pair<const char*, std::string> no_frame[] = {
        {"no image", std::string("\xff\xd8\xff\xd9", 4)},
        {"not a jpeg", std::string(500, 'x')},
        {"empty", ""},
        {"claims 60000 x 60000", huge},
    };
    // Only some message is required here, as the wording differs from case to case.
    for (const auto& [name, bytes] : no_frame) {
        SCOPED_TRACE(name);
        const std::string path = dir.file("bad.jpg");
        lutest::write_file(path, bytes);
        EXPECT_FALSE(open(path));
        EXPECT_NE(error_value("Message:"), "");
    }
    // Reads the message left by the last pass of the loop, so the 60000 x 60000 case has to stay
    // last in the list.
    EXPECT_EQ(error_value("Message:"),
              "the frame claims 60000 x 60000 pixels, more than a file of " +
                  std::to_string(huge.size()) + " bytes can hold");

    // A readable frame header opens with its size; the broken pixels fail
    // when they are loaded, and a save says why.
    const std::pair<const char*, std::string> bad_pixels[] = {
        {"truncated", good.substr(0, good.size() / 2)},
        {"truncated in the last rows", good.substr(0, good.size() - 30)},
        {"progressive truncated", progressive.substr(0, progressive.size() * 2 / 3)},
        {"header only", good.substr(0, scan)},
        {"marker inside the scan", second_frame},
    };
    for (const auto& [name, bytes] : bad_pixels) {
        SCOPED_TRACE(name);
        const std::string path = dir.file("bad.jpg");
        lutest::write_file(path, bytes);
        auto f = open(path);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->xdim(), 200);
        // The first request for pixels decodes the scan. Its failure has to give null instead of a
        // partly filled picture, and the size checked just before becomes -1.
        EXPECT_EQ(f->body()->imageBufferRGB(), nullptr);
        EXPECT_EQ(f->xdim(), -1);
        EXPECT_FALSE(f->save(dir.file("out.tif"), nullptr));
        // rfind() with position 0 matches only at the start, so this tests the prefix and leaves
        // the decoder's own reason open.
        EXPECT_EQ(lu_save_error().rfind("cannot read " + path + ": ", 0), 0u) << lu_save_error();
        // The failed save must not leave an empty or partial file behind.
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.tif")));
    }
}

TEST(JpegRead, LibjpegTextReachesTheErrorHeader) {
    lutest::TempDir dir;
    const std::string path = dir.file("x.jpg");
    lutest::write_file(path, std::string(500, 'x'));
    EXPECT_FALSE(open(path));
    // 0x78 is the letter x that fills the file; the text shows the two bytes found where the start
    // marker should be.
    EXPECT_EQ(error_value("Message:"), "Not a JPEG file: starts with 0x78 0x78");
}

TEST(JpegRead, FileWithoutItsClosingMarkerKeepsEveryRow) {
    lutest::TempDir dir;
    const std::string path = pillow_jpeg(dir, "whole.jpg", "RGB", 50, 20);
    auto whole = open(path);
    ASSERT_TRUE(whole);
    const std::string bytes = lutest::read_file(path);
    // Makes sure that the two bytes removed below are the closing marker and not picture data.
    ASSERT_EQ(bytes.substr(bytes.size() - 2), "\xff\xd9");
    const std::string cut = dir.file("no_eoi.jpg");
    lutest::write_file(cut, bytes.substr(0, bytes.size() - 2));
    auto f = open(cut);
    ASSERT_TRUE(f);
    // All coded data is still there, so this file has to be accepted with the same pixels, while
    // one that lost 30 bytes is refused in BrokenFilesGiveNoPixels.
    EXPECT_EQ(body_rgb(*f), body_rgb(*whole));
}

TEST(JpegWrite, UnwritablePathFails) {
    lutest::TempDir dir;
    auto f = open(pillow_jpeg(dir, "src.jpg", "RGB", 8, 8));
    ASSERT_TRUE(f);
    // The source is readable and the target directory does not exist, so the failure can only come
    // from writing.
    EXPECT_FALSE(f->save(dir.file("missing/out.jpg"), nullptr));
}
