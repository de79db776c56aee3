/*
 * Checks BMP reading and writing from three sides: files assembled byte by byte, files written by
 * outside programs, and files with a deliberate fault. BmpBuilder turns a set of header fields
 * into bytes, write() puts them in a temporary directory, and open() then yields either an image
 * or nothing, with the reason kept in an error header that error_value() reads. Good files are
 * judged by their sizes and samples, in part against what Pillow decodes from the same file, and
 * bad ones by the exact message. The write tests go the other way: they save an opened image, then
 * check the raw bytes and Pillow's reading of them.
 */
#include "raster_fixtures.h"
#include "testsupport.h"

#include "lucore/luImageFile.h"
#include "lucore/luImageOptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace rastertest;

namespace {

// Appends the low byte first, the order BMP uses for its numbers: 0x1234 becomes 34 12. Higher
// bits of v are dropped.
void put16(std::string& s, std::uint32_t v) {
    s += char(v & 255);
    s += char((v >> 8) & 255);
}

// Low half first, so that all four bytes end up little-endian: 0x11223344 becomes 44 33 22 11.
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}

/// A BMP file put together field by field, for cases no program writes.
struct BmpBuilder {
    // The defaults describe a 3 x 2 image of 24 bits without compression or palette, so a test
    // sets only the fields it is about. There are no default pixels.
    std::string magic = "BM";
    std::uint32_t info_size = 40;
    std::int32_t width = 3;
    std::int32_t height = 2;
    std::uint32_t bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t colours_used = 0;
    // Goes between the info header and the pixels as it stands, so it carries either 4-byte colour
    // entries or the three bit-field masks.
    std::string palette;
    std::string pixels;
    std::int64_t offset = -1; ///< pixel-data offset; -1: right after the palette

    // Joins the 14-byte file header, the info header, the palette and the pixels without checking
    // that the fields agree, which lets a test make them contradict each other. With the defaults
    // and 24 pixel bytes, the pixel offset is 14 + 40 + 0 = 54 and the whole file is 78 bytes.
    std::string build() const {
        std::string s = magic;
        const std::uint32_t off =
            offset >= 0 ? std::uint32_t(offset) : std::uint32_t(14 + info_size + palette.size());
        // The size field follows the stated offset, not the true length: an offset of 5000 with 24
        // pixel bytes gives 5024, though the file has 78 bytes.
        put32(s, std::uint32_t(off + pixels.size()));
        put32(s, 0);
        put32(s, off);
        put32(s, info_size);
        // Negative sizes keep their two's complement bits, so a height of -2 is stored as
        // 0xfffffffe.
        put32(s, std::uint32_t(width));
        put32(s, std::uint32_t(height));
        // The count of colour planes, which is 1 in a BMP.
        put16(s, 1);
        put16(s, bits);
        put32(s, compression);
        // Image byte size and the two resolutions, where zero means not given.
        for (int i = 0; i < 3; ++i)
            put32(s, 0);
        put32(s, colours_used);
        put32(s, 0);
        // A larger info_size is filled up with zeros. A smaller one cuts nothing: with 12, the
        // full 40 bytes of fields are still written and just the stated size and the offset
        // derived from it change.
        if (s.size() < 14 + info_size)
            s.resize(14 + info_size, '\0');
        return s + palette + pixels;
    }
};

/// 3 x 2 pixels, 24 bits: rows of 9 bytes padded to 12, bottom row first.
BmpBuilder three_by_two() {
    BmpBuilder b;
    // Each sample has its own value, so a swapped row, pixel or channel shows in a comparison.
    // None is zero, because a zero byte would end the literal early.
    const std::string bottom = "\x01\x02\x03\x04\x05\x06\x07\x08\x09";
    const std::string top = "\x11\x12\x13\x14\x15\x16\x17\x18\x19";
    b.pixels = bottom + std::string(3, '\0') + top + std::string(3, '\0');
    return b;
}

std::string write(const lutest::TempDir& dir, const std::string& name, const std::string& bytes) {
    const std::string path = dir.file(name);
    lutest::write_file(path, bytes);
    return path;
}

/// The three bit-field masks that follow a 40-byte info header.
std::string masks(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    std::string s;
    put32(s, red);
    put32(s, green);
    put32(s, blue);
    return s;
}

// Copies the samples in the order the buffer holds them, without row padding: 18 bytes for 3 x 2.
// The pixels must have loaded, as a null buffer cannot be copied.
std::string samples(luImageFile& f) {
    const unsigned char* p = f.body()->imageBufferRGB();
    return std::string(reinterpret_cast<const char*>(p), std::size_t(f.xdim()) * f.ydim() * 3);
}

} // namespace

TEST(BmpRead, TopRowFirstInBlueGreenRedOrder) {
    lutest::TempDir dir;
    auto f = open(write(dir, "a.bmp", three_by_two().build()));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->xdim(), 3);
    EXPECT_EQ(f->ydim(), 2);
    EXPECT_EQ(f->bitpix(), 8);
    // A BMP carries no exposure time, and -1 stands for that.
    EXPECT_EQ(f->exposure(), -1.0);
    // The row stored last comes out first, and the three padding bytes of each row are gone.
    EXPECT_EQ(samples(*f),
              "\x11\x12\x13\x14\x15\x16\x17\x18\x19\x01\x02\x03\x04\x05\x06\x07\x08\x09");
    EXPECT_EQ(f->body()->min_value(), 0.0);
    EXPECT_EQ(f->body()->max_value(), 255.0);
    EXPECT_EQ(f->header()->size(), 0u);
}

TEST(BmpRead, TopDownRowsAreKeptInOrder) {
    lutest::TempDir dir;
    BmpBuilder b = three_by_two();
    // A negative height marks a file whose first stored row is the top one. The reported height is
    // still positive, and the bytes 01 02 03 now lead.
    b.height = -2;
    auto f = open(write(dir, "a.bmp", b.build()));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->ydim(), 2);
    EXPECT_EQ(samples(*f).substr(0, 3), "\x01\x02\x03");
}

TEST(BmpRead, IndexPastTheFilePaletteIsBlack) {
    lutest::TempDir dir;
    BmpBuilder b;
    b.width = 2;
    b.height = 1;
    b.bits = 8;
    // The file holds two palette entries of four bytes each, blue first. Pixel 1 picks the second,
    // 1a 1b 1c, while pixel 0xc8 is index 200, beyond both, and must give 00 00 00 rather than
    // bytes from outside the palette.
    b.colours_used = 2;
    // The length is passed because the string holds zero bytes. The pixel row below needs it too,
    // with its two indices padded to four bytes.
    b.palette = std::string("\x0a\x0b\x0c\x00\x1a\x1b\x1c\x00", 8);
    b.pixels = std::string("\x01\xc8\x00\x00", 4);
    auto f = open(write(dir, "p.bmp", b.build()));
    ASSERT_TRUE(f);
    EXPECT_EQ(samples(*f), std::string("\x1a\x1b\x1c\x00\x00\x00", 6));
}

// 16- and 32-bit pixels through their masks: fields narrower than 8 bits
// repeat their bits, so that a full field is 255.
TEST(BmpRead, BitFieldsAndFiveBitFieldsReachFullScale) {
    struct Case {
        const char* name;
        std::uint32_t bits, compression;
        std::string masks, pixel; ///< one pixel, padded to 4 bytes
        std::string bgr;
    };
    // Pixels are little-endian: "#\x80" is 0x8023, which splits into 10000, 000001 and 00011. The
    // case without masks checks that plain 16-bit files use five bits a channel, and the ten-bit
    // case that wider fields drop their low bits, so 1023 becomes 255. Masks that put red
    // elsewhere must still come out blue first.
    const Case cases[] = {
        {"565 white", 16, 3, masks(0xf800, 0x07e0, 0x001f), std::string("\xff\xff\x00\x00", 4),
         "\xff\xff\xff"},
        // red 10000b -> 10000100b, green 000001b -> 00000100b, blue 00011b -> 00011000b
        {"565 mixed", 16, 3, masks(0xf800, 0x07e0, 0x001f), std::string("#\x80\x00\x00", 4),
         std::string("\x18\x04\x84", 3)},
        {"555 plain white", 16, 0, "", std::string("\xff\x7f\x00\x00", 4), "\xff\xff\xff"},
        {"555 fields", 16, 3, masks(0x7c00, 0x03e0, 0x001f), std::string("\x1f\x00\x00\x00", 4),
         std::string("\xff\x00\x00", 3)},
        {"32 standard", 32, 3, masks(0xff0000, 0xff00, 0xff), "\x01\x02\x03\x04", "\x01\x02\x03"},
        {"32 red on top", 32, 3, masks(0xff000000, 0xff0000, 0xff00), "\x04\x03\x02\x01",
         "\x03\x02\x01"},
        {"32 ten bits", 32, 3, masks(0x3ff00000, 0xffc00, 0x3ff),
         std::string("\xff\x03\x00\x00", 4), std::string("\xff\x00\x00", 3)},
    };
    lutest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpBuilder b;
        b.width = 1;
        b.height = 1;
        b.bits = c.bits;
        b.compression = c.compression;
        // The masks stand where a palette would, right after the 40-byte header, so the pixel
        // offset becomes 54 + 12 = 66. For the case without masks it stays 54.
        b.palette = c.masks;
        b.pixels = c.pixel;
        auto f = open(write(dir, "f.bmp", b.build()));
        ASSERT_TRUE(f) << error_value("Message:");
        EXPECT_EQ(samples(*f), c.bgr);
    }
}

// Files of every depth written by other programs read with the pixels that
// Pillow decodes from them.
struct OutsideBmp {
    // Serves as the file name and as the test name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    // The depth the tool is expected to write, compared with the file before the reader is tried.
    int bits;
    std::vector<std::string> command; ///< {"pillow", mode} or a convert/ffmpeg argument list
};

class BmpFromOtherSoftware : public ::testing::TestWithParam<OutsideBmp> {};

// One known RGB pattern goes through the tool named by the first word of the command. Reader and
// Pillow then decode the same output, so colours the tool itself reduced do not count as errors.
TEST_P(BmpFromOtherSoftware, ReadsAsPillowDoes) {
    const OutsideBmp& c = GetParam();
    lutest::TempDir dir;
    // A width of 13 forces row padding at each tested depth below 32: 39 bytes become 40 at 24
    // bits, 13 become 16 at 8 bits. The Python code and both command lines repeat 13 and 7 as
    // literals, so they must change together with these values.
    const int w = 13, h = 7;
    const std::string raw = write(dir, "in.raw", rgb_pattern(w, h));
    const std::string out = dir.file(std::string(c.name) + ".bmp");
    if (c.command[0] == "pillow") {
        const std::string code =
            "import sys\nfrom PIL import Image\n"
            "im = Image.frombytes('RGB', (13, 7), open(sys.argv[1], 'rb').read())\n"
            "im.convert(sys.argv[3]).save(sys.argv[2])\n";
        ASSERT_EQ(lutest::run_python(code, {raw, out, c.command[1]}).status, 0);
    } else if (c.command[0] == "ffmpeg") {
        ASSERT_EQ(lutest::run({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24",
                               "-s", "13x7", "-i", raw, "-pix_fmt", c.command[1], out})
                      .status,
                  0);
    } else {
        std::vector<std::string> args = {"-size", "13x7", "-depth", "8", "rgb:" + raw};
        args.insert(args.end(), c.command.begin(), c.command.end());
        // The last argument is a bare format prefix such as "BMP3:". Appending the path gives
        // "BMP3:<path>", which makes ImageMagick write that variant.
        args.back() += out;
        ASSERT_TRUE(magick(args));
    }
    const std::string bytes = lutest::read_file(out);
    ASSERT_GT(bytes.size(), 30u);
    // Byte 28 is the low byte of the bits-per-pixel field: 14 for the file header, then 4 + 4 + 4
    // + 2 into the info header. Without this check, a tool that chose another depth would leave
    // the intended one untested.
    ASSERT_EQ(int((unsigned char)bytes[28]), c.bits) << "the tool wrote another depth";

    auto f = open(out);
    ASSERT_TRUE(f) << error_value("Message:");
    EXPECT_EQ(f->xdim(), w);
    EXPECT_EQ(f->ydim(), h);
    const Pillow p = pillow_read(out);
    ASSERT_TRUE(p.ok);
    const std::string ours = body_rgb(*f);
    // A five-bit 3 shows the gap: 3 * 255 / 31 rounds to 25, while repeating 00011 gives 00011000,
    // which is 24.
    if (c.bits == 16) {
        // Pillow widens 5-bit samples by 255/31 rounded, this reader by
        // repeating their bits: the two differ by one at most.
        EXPECT_LE(compare(ours, p.rgb).max, 1);
    } else {
        EXPECT_EQ(ours, p.rgb);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Depths, BmpFromOtherSoftware,
    ::testing::Values(
        OutsideBmp{"pillow_1bit", 1, {"pillow", "1"}},
        OutsideBmp{"magick_1bit", 1, {"-colors", "2", "-type", "palette", "BMP3:"}},
        OutsideBmp{
            "magick_4bit", 4, {"-colors", "16", "-type", "palette", "-compress", "none", "BMP3:"}},
        OutsideBmp{"pillow_8bit_grey", 8, {"pillow", "L"}},
        OutsideBmp{"pillow_8bit_palette", 8, {"pillow", "P"}},
        OutsideBmp{"magick_8bit_v5",
                   8,
                   {"-colors", "200", "-type", "palette", "-compress", "none", "BMP:"}},
        OutsideBmp{"ffmpeg_16bit", 16, {"ffmpeg", "rgb555le"}},
        OutsideBmp{"magick_16bit_565", 16, {"-define", "bmp:subtype=RGB565", "BMP:"}},
        OutsideBmp{"magick_32bit_bitfields", 32, {"-alpha", "set", "BMP:"}},
        OutsideBmp{"pillow_24bit", 24, {"pillow", "RGB"}},
        OutsideBmp{"magick_24bit_v5", 24, {"BMP:"}},
        OutsideBmp{"pillow_32bit", 32, {"pillow", "RGBA"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Broken and hostile files: no pixels, and the reader's message in the error header.
struct BadBmp {
    const char* name;
    std::string bytes;
    // Compared in full, so a change of wording or punctuation in the reader has to be made here
    // too.
    const char* message;
};

class BmpBadInput : public ::testing::TestWithParam<BadBmp> {};

// The wording tells how far the reader came: "Read Error!" belongs to files that end within the
// header or the masks, "Read Error" without the mark to files whose pixels cannot be read.
TEST_P(BmpBadInput, FailsWithItsMessage) {
    lutest::TempDir dir;
    const std::string path = write(dir, "bad.bmp", GetParam().bytes);
    EXPECT_FALSE(open(path));
    EXPECT_EQ(error_value("Message:"), GetParam().message);
}

// Starts from a valid file, so what change() alters is the sole reason for a failure. A plain
// function pointer is enough because the lambdas passed in capture nothing.
BmpBuilder with(void (*change)(BmpBuilder&)) {
    BmpBuilder b = three_by_two();
    change(b);
    return b;
}

// Several cases rest on numbers. 100000 squared at 24 bits claims 30 GB from a file with 24 pixel
// bytes. A cut at 60 leaves 6 pixel bytes after the 54 header bytes, and one at 30 ends inside the
// info header. A height of INT32_MIN has no positive counterpart in 32 bits, so it cannot be
// turned over like other negative heights.
INSTANTIATE_TEST_SUITE_P(
    Cases, BmpBadInput,
    ::testing::Values(
        BadBmp{"compressed", with([](BmpBuilder& b) { b.compression = 1; }).build(),
               "This is a compressed file."},
        BadBmp{"bit_fields_of_24_bits", with([](BmpBuilder& b) { b.compression = 3; }).build(),
               "This is a compressed file."},
        BadBmp{"bit_fields_not_contiguous", with([](BmpBuilder& b) {
                                                // The red mask 0xf00f has a gap between two runs of
                                                // ones, so no single shift and width describes it.
                                                b.bits = 16;
                                                b.compression = 3;
                                                b.palette = masks(0xf00f, 0x07e0, 0x0010);
                                            }).build(),
               "Unsupported BMP bit fields"},
        BadBmp{"bit_fields_empty", with([](BmpBuilder& b) {
                                       // The green mask is zero, a field without any bits.
                                       b.bits = 32;
                                       b.compression = 3;
                                       b.palette = masks(0xff0000, 0, 0xff);
                                   }).build(),
               "Unsupported BMP bit fields"},
        BadBmp{"bit_fields_cut",
               with([](BmpBuilder& b) {
                   // No masks are set, so the 24 pixel bytes follow the header directly. The cut
                   // at 60 leaves 6 of the 12 bytes that the masks need.
                   b.bits = 16;
                   b.compression = 3;
               })
                   .build()
                   .substr(0, 60),
               "Read Error!"},
        BadBmp{"not_bm", with([](BmpBuilder& b) { b.magic = "BA"; }).build(),
               "Not a valid BMP File"},
        BadBmp{"empty", "", "Not a valid BMP File"},
        BadBmp{"short_header", three_by_two().build().substr(0, 30), "Read Error!"},
        BadBmp{"claims_100000_squared",
               with([](BmpBuilder& b) { b.width = b.height = 100000; }).build(), "Read Error"},
        BadBmp{"pixels_cut", three_by_two().build().substr(0, 60), "Read Error"},
        BadBmp{"offset_past_end", with([](BmpBuilder& b) { b.offset = 5000; }).build(),
               "Read Error"},
        BadBmp{"palette_past_offset", with([](BmpBuilder& b) {
                                          // 1000 colours take 4000 bytes, but the pixels start at
                                          // 14 + 40 + 64 = 118, leaving room for 16 entries.
                                          b.bits = 8;
                                          b.colours_used = 1000;
                                          b.palette = std::string(64, '\x10');
                                      }).build(),
               "Corrupt palette"},
        BadBmp{"palette_colours_huge", with([](BmpBuilder& b) {
                                           // Four bytes for each of these colours exceed 32 bits:
                                           // the product would wrap to 0xfffffffc, so the count
                                           // has to be rejected before such arithmetic is relied
                                           // on.
                                           b.bits = 8;
                                           b.colours_used = 0xffffffffu;
                                       }).build(),
               "Corrupt palette"},
        BadBmp{"depth_2", with([](BmpBuilder& b) { b.bits = 2; }).build(),
               "Unsupported BMP depth: 2 bits per pixel"},
        BadBmp{"width_0", with([](BmpBuilder& b) { b.width = 0; }).build(),
               "Invalid BMP size: 0 x 2"},
        BadBmp{"width_negative", with([](BmpBuilder& b) { b.width = -3; }).build(),
               "Invalid BMP size: -3 x 2"},
        BadBmp{"height_most_negative", with([](BmpBuilder& b) { b.height = INT32_MIN; }).build(),
               "Invalid BMP size: 3 x -2147483648"},
        BadBmp{"os2_core_header", with([](BmpBuilder& b) { b.info_size = 12; }).build(),
               "Unsupported BMP header size: 12 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BmpWrite, RowsArePaddedToFourBytes) {
    lutest::TempDir dir;
    // Five pixels are 15 bytes and need one byte of padding, which makes 16 per row and 16 * 3 +
    // 54 = 102 for the file.
    const int w = 5, h = 3;
    const std::string in = dir.file("in.bmp");
    ASSERT_TRUE(magick({"-size", "5x3", "-depth", "8",
                        "rgb:" + write(dir, "in.raw", rgb_pattern(w, h)), "BMP3:" + in}));
    auto f = open(in);
    ASSERT_TRUE(f);
    // Taken before the save, because a writer that flips rows in place would damage the image
    // still in use.
    const std::string before = samples(*f);
    const std::string out = dir.file("out.bmp");
    ASSERT_TRUE(f->save(out, nullptr));
    EXPECT_EQ(samples(*f), before) << "the save turned the source's rows over";

    const std::string bytes = lutest::read_file(out);
    ASSERT_EQ(bytes.size(), 16u * h + 54);
    // Used for its header alone. The zero pixels are there so that the size field comes out as
    // 102; their content is not compared.
    BmpBuilder expected;
    expected.width = w;
    expected.height = h;
    expected.pixels = std::string(16 * h, '\0');
    EXPECT_EQ(bytes.substr(0, 54), expected.build().substr(0, 54));
    // The padding byte of the first stored row must be zero, not left-over memory.
    EXPECT_EQ(bytes[54 + 15], '\0');

    const Pillow p = pillow_read(out);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.xdim, w);
    EXPECT_EQ(p.ydim, h);
    // Equality with the pattern that went in covers row order and channel order over the whole way
    // from reading to saving.
    EXPECT_EQ(p.rgb, rgb_pattern(w, h));
}

TEST(BmpWrite, UnwritablePathFails) {
    lutest::TempDir dir;
    auto f = open(write(dir, "a.bmp", three_by_two().build()));
    ASSERT_TRUE(f);
    // The directory "missing" was never made, so the file cannot be created, even by a user whom
    // file permissions do not stop.
    EXPECT_FALSE(f->save(dir.file("missing/out.bmp"), nullptr));
}
