/*
 * Checks TIFF reading and writing against pictures whose samples are known, with ImageMagick,
 * Pillow and libtiff as independent writers and readers. The read tests make a file, open it
 * through the factory and compare the 16-bit body, which is blue first, with the source, which is
 * red first. Eight-bit sources are expected widened by 257, so that 255 becomes 65535. The write
 * tests save an image and read it back with another program, or compare it byte for byte with
 * libtiff's own output. The last test covers JPEG and BMP as well and shows that pixels are read
 * only when the body is used.
 */
#include "raster_fixtures.h"
#include "testsupport.h"

#include "lucore/luImageFile.h"
#include "lucore/luImageFileProxy.h"
#include "lucore/luImageOptions.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace rastertest;

namespace {

/// A small stripped, uncompressed TIFF written with libtiff itself, for
/// layouts no program is asked for.
void write_tiff(const std::string& path, int w, int h, int samples, int bits,
                const std::vector<unsigned char>& data) {
    // The tags have to be set before the first scanline is written, because libtiff fixes the
    // layout of the file at that point.
    TIFF* t = TIFFOpen(path.c_str(), "w");
    // ASSERT_TRUE returns from this helper only, so the calling test goes on and fails at its own
    // open.
    ASSERT_TRUE(t);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Samples beyond red, green and blue have to be declared as extra: 5 samples give 2 entries.
    if (samples > 3) {
        std::vector<std::uint16_t> extra(samples - 3, EXTRASAMPLE_UNSPECIFIED);
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, samples - 3, extra.data());
    }
    // `data` holds rows without padding, so it needs row * h bytes; 29 pixels of 3 samples at 16
    // bits make 174 bytes a row.
    const std::size_t row = std::size_t(w) * samples * bits / 8;
    for (int y = 0; y < h; ++y)
        TIFFWriteScanline(t, const_cast<unsigned char*>(data.data()) + y * row, y, 0);
    TIFFClose(t);
}

// Copies the samples in the machine's own byte order, which is the order libtiff expects in a
// scanline buffer of 16-bit samples.
std::vector<unsigned char> bytes_of(const std::vector<std::uint16_t>& v) {
    std::vector<unsigned char> b(v.size() * 2);
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

std::vector<unsigned short> body16(luImageFile& f) {
    // The dimensions are used only when there is a buffer: after a failed read xdim() is -1, which
    // would make a senseless length.
    const unsigned short* p = f.body()->imageBufferRGB16();
    return p ? std::vector<unsigned short>(p, p + std::size_t(f.xdim()) * f.ydim() * 3)
             : std::vector<unsigned short>();
}

/// ImageMagick's reading of a TIFF as 16-bit red, green, blue samples.
std::vector<unsigned short> magick_rgb16(const lutest::TempDir& dir, const std::string& tif) {
    const std::string raw = dir.file("magick.raw");
    // The raw output has no header and its low byte comes first; the plain copy into shorts below
    // therefore relies on a little-endian machine.
    EXPECT_TRUE(magick({tif, "-depth", "16", "-endian", "LSB", "rgb:" + raw}));
    const std::string b = lutest::read_file(raw);
    std::vector<unsigned short> v(b.size() / 2);
    std::memcpy(v.data(), b.data(), v.size() * 2);
    return v;
}

// Swaps the first and third sample of each pixel, so the length must be a multiple of 3. Applied
// twice it gives back the input.
std::vector<unsigned short> to_bgr(const std::vector<unsigned short>& rgb) {
    std::vector<unsigned short> bgr(rgb);
    for (std::size_t i = 0; i < bgr.size(); i += 3)
        std::swap(bgr[i], bgr[i + 2]);
    return bgr;
}

// Looks at the pairs one by one instead of using find(), so a key that occurs more than once
// matches if any of its values does.
bool has_pair(luImageHeader& h, const std::string& key, const std::string& value) {
    for (const auto& p : h)
        if (p.first == key && p.second == value)
            return true;
    return false;
}

} // namespace

// TIFFs from ImageMagick: both depths, grey and RGB, stripped and tiled,
// plain and compressed, all against the picture they were made from.
struct OutsideTiff {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores, and must differ between the cases.
    const char* name;
    int depth;
    bool grey;
    // Further convert arguments, placed after the input and before the output, so they act on how
    // the TIFF is written.
    std::vector<std::string> options;
};

class TiffFromImageMagick : public ::testing::TestWithParam<OutsideTiff> {};

// Builds two things from one pattern in a single pass: the raw file that ImageMagick turns into a
// TIFF, and `truth`, the red, green, blue samples the reader should deliver from it.
TEST_P(TiffFromImageMagick, ReadsTheOriginalSamples) {
    const OutsideTiff& c = GetParam();
    lutest::TempDir dir;
    const int w = 37, h = 21;
    const std::vector<unsigned short> rgb16 = rgb16_pattern(w, h);
    std::vector<unsigned short> truth(rgb16.size()); // 16-bit red, green, blue
    std::string raw;
    for (std::size_t i = 0; i < rgb16.size(); ++i) {
        // In a grey picture the three channels of a pixel share one source sample: i = 3, 4 and 5
        // all take rgb16[1].
        const std::size_t src = c.grey ? i / 3 : i;
        const unsigned short v = rgb16[src];
        if (c.depth == 8) {
            // Only the high byte goes into an 8-bit file, and the reader is expected to widen it
            // by 257: 0x9E37 is stored as 0x9E and read as 0x9E9E.
            truth[i] = static_cast<unsigned short>((v >> 8) * 257);
            // A grey raw file has one sample per pixel, so it is written for the first channel and
            // skipped for the other two.
            if (!c.grey || i % 3 == 0)
                raw += char(v >> 8);
        } else {
            truth[i] = v;
            // The low byte goes first, to agree with the "-endian LSB" passed to convert.
            if (!c.grey || i % 3 == 0)
                raw += std::string{char(v & 255), char(v >> 8)};
        }
    }
    lutest::write_file(dir.file("in.raw"), raw);
    const std::string tif = dir.file("in.tif");
    // Raw input carries no description of itself, so size, depth and byte order have to stand
    // before its name. The literal 37x21 must be kept equal to w and h.
    std::vector<std::string> args = {"-size",
                                     "37x21",
                                     "-depth",
                                     std::to_string(c.depth),
                                     "-endian",
                                     "LSB",
                                     std::string(c.grey ? "gray:" : "rgb:") + dir.file("in.raw")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(tif);
    ASSERT_TRUE(magick(args));

    auto f = open(tif);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->xdim(), w);
    EXPECT_EQ(f->ydim(), h);
    // The body has 16 bits per sample whatever the depth of the file.
    EXPECT_EQ(f->bitpix(), 16);
    EXPECT_EQ(body16(*f), to_bgr(truth));
    luImageHeader& header = *f->header();
    EXPECT_EQ(header.bitpix(), 16);
    EXPECT_EQ(header.xdim(), w);
    EXPECT_TRUE(has_pair(header, "PixelYDimension", std::to_string(h)));
    // The conversion note must be there for 8-bit files and must be missing for 16-bit ones; both
    // directions are checked.
    const bool note =
        has_pair(header, "MakerNote", "Image data converted from 8bit to 16bit on import");
    EXPECT_EQ(note, c.depth == 8);
    if (c.depth == 16) {
        // A 16-bit file reports the range its samples really cover, while an 8-bit one reports the
        // full 0 to 65535 without regard to its content.
        const auto [lo, hi] = std::minmax_element(truth.begin(), truth.end());
        EXPECT_EQ(f->body()->min_value(), *lo);
        EXPECT_EQ(f->body()->max_value(), *hi);
    } else {
        EXPECT_EQ(f->body()->min_value(), 0.0);
        EXPECT_EQ(f->body()->max_value(), 65535.0);
    }
}

// The picture size is no multiple of the tile size, so partly filled edge tiles are covered: with
// 16 x 16 tiles, 37 x 21 needs 3 by 2 tiles, and the last column and row of tiles hold 5 pixels
// each way.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TiffFromImageMagick,
    ::testing::Values(OutsideTiff{"rgb8_strips", 8, false, {"-compress", "none"}},
                      OutsideTiff{"rgb8_lzw", 8, false, {"-compress", "LZW"}},
                      OutsideTiff{"grey8_strips", 8, true, {"-compress", "none"}},
                      OutsideTiff{"rgb16_strips", 16, false, {"-compress", "none"}},
                      OutsideTiff{"rgb16_zip", 16, false, {"-compress", "Zip"}},
                      OutsideTiff{"grey16_strips", 16, true, {"-compress", "none"}},
                      OutsideTiff{"rgb8_tiles", 8, false, {"-define", "tiff:tile-geometry=16x16"}},
                      OutsideTiff{"grey8_tiles", 8, true, {"-define", "tiff:tile-geometry=16x16"}},
                      OutsideTiff{"rgb16_tiles_lzw",
                                  16,
                                  false,
                                  {"-compress", "LZW", "-define", "tiff:tile-geometry=16x16"}},
                      OutsideTiff{
                          "grey16_tiles", 16, true, {"-define", "tiff:tile-geometry=32x16"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TiffRead, Grey8BitWhiteIsFullScale) {
    lutest::TempDir dir;
    const std::string path = dir.file("white.tif");
    write_tiff(path, 2, 1, 1, 8, {255, 0});
    auto f = open(path);
    ASSERT_TRUE(f);
    // White is 255 * 257 = 65535, and the single grey sample is repeated in all three channels.
    EXPECT_EQ(body16(*f), (std::vector<unsigned short>{65535, 65535, 65535, 0, 0, 0}));
    EXPECT_TRUE(
        has_pair(*f->header(), "MakerNote", "Image data converted from 8bit to 16bit on import"));
}

TEST(TiffRead, Rgb16GivesRangeAndBlueFirst) {
    lutest::TempDir dir;
    const std::string path = dir.file("rgb16.tif");
    // One pixel with three different values shows both the channel order and the range: 100, 200,
    // 300 must come out as 300, 200, 100 with limits 100 and 300.
    write_tiff(path, 1, 1, 3, 16, bytes_of({100, 200, 300}));
    auto f = open(path);
    ASSERT_TRUE(f);
    EXPECT_EQ(body16(*f), (std::vector<unsigned short>{300, 200, 100}));
    EXPECT_EQ(f->body()->min_value(), 100.0);
    EXPECT_EQ(f->body()->max_value(), 300.0);
    EXPECT_EQ(f->header()->find("MakerNote"), f->header()->end());
}

TEST(TiffRead, UnsupportedAndBrokenFilesGiveNoPixels) {
    lutest::TempDir dir;
    const std::string five = dir.file("five.tif"), deep = dir.file("deep.tif");
    // The buffers match the layouts: 4 * 2 pixels of 5 bytes are 40 bytes, and of one 32-bit
    // sample 32 bytes.
    write_tiff(five, 4, 2, 5, 8, std::vector<unsigned char>(40, 7));
    write_tiff(deep, 4, 2, 1, 32, std::vector<unsigned char>(32, 7));
    const std::string good = dir.file("good.tif");
    write_tiff(good, 64, 64, 3, 16, std::vector<unsigned char>(64 * 64 * 6, 9));
    const std::string bytes = lutest::read_file(good);

    std::string huge = bytes; // the IFD of libtiff's file follows the pixel data
    // Bytes 4 to 7 of a classic TIFF hold the offset of its first directory; libtiff writes them
    // in the machine's byte order by default, so they can be read directly.
    const std::uint32_t ifd = *reinterpret_cast<const std::uint32_t*>(bytes.data() + 4);
    // A directory starts with a 2-byte entry count, followed by entries of 12 bytes: tag at 0,
    // type at 2, count at 4, value at 8. The bound keeps the last byte of an entry inside the
    // file.
    for (std::size_t e = ifd + 2; e + 12 <= bytes.size(); e += 12)
        if (bytes[e] == 0 && (bytes[e + 1] == 1) && (bytes[e + 8] == 64)) {
            huge[e + 8] = 0; // ImageWidth and ImageLength 64 -> 0x7fff0000
            huge[e + 10] = char(0xff);
            huge[e + 11] = 0x7f;
        }
    const std::string truncated = dir.file("truncated.tif"), garbage = dir.file("garbage.tif"),
                      claims = dir.file("claims.tif");
    // The first half ends within the 24576 bytes of pixels, so the directory behind them is gone
    // and the open itself has to fail.
    lutest::write_file(truncated, bytes.substr(0, bytes.size() / 2));
    lutest::write_file(garbage, "II*\0" + std::string(300, '\xee'));
    lutest::write_file(claims, huge);
    for (const std::string& path : {five, deep, truncated, garbage, claims}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(open(path));
    }
    // The intact file must open, which shows that the refusals above come from the changes and
    // layouts. The factory returns a plain pointer that the caller deletes.
    luImageFile* f = luImageFile::open(good);
    ASSERT_TRUE(f);
    delete f;
}

namespace {

/// A 4 x 2 TIFF of `samples` x `bits`, with `tags` setting what differs
/// from a plain contiguous grey or RGB file.
template <class Tags>
std::string tagged_tiff(const lutest::TempDir& dir, const std::string& name, int samples, int bits,
                        Tags tags) {
    const std::string path = dir.file(name);
    TIFF* t = TIFFOpen(path.c_str(), "w");
    // This function returns a string, and ASSERT_TRUE works only in functions returning void;
    // hence EXPECT_TRUE with an explicit return.
    EXPECT_TRUE(t);
    if (!t)
        return path;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Runs after the defaults, so it can override them, and before the first row is written, while
    // the layout can still change.
    tags(t);
    // 64 bytes cover the longest row used here, 4 pixels of 5 one-byte samples, which is 20 bytes.
    // The tests of colour maps and bilevel files rely on the value 0x5a.
    std::vector<unsigned char> row(64, 0x5a);
    // With separate planes each sample needs its own rows. For contiguous files libtiff ignores
    // the plane number, so the extra passes write the same rows again.
    const int planes = TIFFIsTiled(t) ? 1 : (samples > 1 && bits != 1 ? samples : 1);
    for (int p = 0; p < planes; ++p)
        for (int y = 0; y < 2; ++y)
            TIFFWriteScanline(t, row.data(), y, std::uint16_t(p));
    TIFFClose(t);
    return path;
}

} // namespace

TEST(TiffRead, RefusalsSayWhy) {
    lutest::TempDir dir;
    const auto none = [](TIFF*) {};
    // Each case pairs a file, written while the array is initialised, with the exact message its
    // refusal must leave. Every file departs from a readable layout in one respect, so the message
    // can be tied to it.
    const std::pair<std::string, std::string> cases[] = {
        {tagged_tiff(dir, "float.tif", 1, 32,
                     [](TIFF* t) { TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP); }),
         "32-bit floating-point TIFF samples are not read"},
        {tagged_tiff(dir, "planes.tif", 3, 8,
                     [](TIFF* t) { TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE); }),
         "TIFF with separate colour planes is not read"},
        {tagged_tiff(dir, "five.tif", 5, 8,
                     [](TIFF* t) {
                         // Five samples less the three colours leave two extra ones; 0 marks them
                         // as unspecified.
                         const std::uint16_t extra[2] = {0, 0};
                         TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 2, extra);
                     }),
         "TIFF with 5 samples per pixel is not read"},
        {tagged_tiff(dir, "deep.tif", 1, 32, none), "32-bit TIFF samples are not read"},
        {tagged_tiff(dir, "four.tif", 1, 4, none), "4-bit TIFF samples are not read"},
        {tagged_tiff(dir, "signed.tif", 1, 16,
                     [](TIFF* t) { TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_INT); }),
         "signed TIFF samples are not read"},
        {tagged_tiff(dir, "cmyk.tif", 4, 8,
                     [](TIFF* t) { TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED); }),
         "CMYK TIFF is not read"},
    };
    for (const auto& [path, why] : cases) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(open(path));
        // The error header is shared, so the message is read before the next file is opened.
        EXPECT_EQ(error_value("Message:"), why);
    }
    lutest::write_file(dir.file("garbage.tif"), std::string(300, 'x'));
    EXPECT_FALSE(open(dir.file("garbage.tif")));
    // The first two bytes are both 'x', 0x78, so the magic number is 0x7878 = 30840 in either byte
    // order.
    EXPECT_EQ(error_value("Message:"), "Not a TIFF or MDI file, bad magic number 30840 (0x7878)");
}

// Alpha is left out, grey with alpha is grey, 1-bit is black and white, and
// a palette goes through its colour map: all as Pillow decodes them.
TEST(TiffRead, AlphaBilevelAndPaletteAsPillowReadsThem) {
    lutest::TempDir dir;
    const int w = 13, h = 7;
    lutest::write_file(dir.file("in.raw"), rgb_pattern(w, h));
    // For each mode Pillow both writes the file and decodes it again, so the comparison is with
    // Pillow's RGB conversion and not with the original pattern, which modes such as "1" do not
    // preserve.
    for (const char* mode : {"RGBA", "LA", "1", "P"}) {
        SCOPED_TRACE(mode);
        const std::string out = dir.file(std::string("m") + mode + ".tif");
        const std::string code =
            "import sys\nfrom PIL import Image\n"
            "im = Image.frombytes('RGB', (13, 7), open(sys.argv[1], 'rb').read())\n"
            "im = im.convert(sys.argv[3])\n"
            "if im.mode == 'RGBA': im.putalpha(77)\n"
            "im.save(sys.argv[2])\n";
        ASSERT_EQ(lutest::run_python(code, {dir.file("in.raw"), out, mode}).status, 0);
        auto f = open(out);
        ASSERT_TRUE(f) << error_value("Message:");
        const Pillow p = pillow_read(out);
        ASSERT_TRUE(p.ok);
        const std::vector<unsigned short> ours = body16(*f);
        // Guards the indexing below: both hold three samples per pixel, as shorts on one side and
        // bytes on the other.
        ASSERT_EQ(ours.size(), p.rgb.size());
        // Pillow stores an 8-bit colour map as v << 8 in the file's 16-bit map.
        const unsigned per_step = std::string(mode) == "P" ? 256 : 257;
        for (std::size_t i = 0; i < ours.size(); i += 3)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(ours[i + c], (unsigned char)p.rgb[i + 2 - c] * per_step) << i;
    }
}

TEST(TiffRead, ColourMapsOf8And16BitsAndMinIsWhite) {
    lutest::TempDir dir;
    // A colour map is 256 reds, then 256 greens, then 256 blues. Each pixel of the test files has
    // index 0x5a, so only the entries at that index matter for the colour.
    std::vector<std::uint16_t> wide(3 * 256, 0), narrow(3 * 256, 0);
    wide[0x5a] = 65535;       // red of index 0x5a
    wide[256 + 0x5a] = 1000;  // green
    narrow[0x5a] = 255;       // an 8-bit map stored in the 16-bit field
    narrow[512 + 0x5a] = 100; // blue
    const auto palette = [](const std::vector<std::uint16_t>& map) {
        // The inner lambda keeps a reference to the map, so the vector passed in must outlive it;
        // `wide` and `narrow` live until the end of the test.
        return [&map](TIFF* t) {
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
            TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
        };
    };
    auto a = open(tagged_tiff(dir, "wide.tif", 1, 8, palette(wide)));
    auto b = open(tagged_tiff(dir, "narrow.tif", 1, 8, palette(narrow)));
    // Min-is-white, 0x5a = 0101...b: white, black, white, black
    auto c = open(tagged_tiff(dir, "bilevel.tif", 1, 1,
                              [](TIFF* t) { TIFFSetField(t, TIFFTAG_PHOTOMETRIC, 0); }));
    ASSERT_TRUE(a && b && c);
    // Blue was left at 0, and green 1000 and red 65535 come through unscaled, as a true 16-bit map
    // should.
    EXPECT_EQ(body16(*a).at(0), 0);
    EXPECT_EQ(body16(*a).at(1), 1000);
    EXPECT_EQ(body16(*a).at(2), 65535);
    // No entry of `narrow` is above 255, and its values are expected times 257: blue 100 becomes
    // 25700 and red 255 becomes 65535.
    EXPECT_EQ(body16(*b).at(0), 25700);
    EXPECT_EQ(body16(*b).at(1), 0);
    EXPECT_EQ(body16(*b).at(2), 65535);
    const std::vector<unsigned short> bw = body16(*c);
    // 4 x 2 pixels of 3 samples make 24; the indexes 0, 3, 6 and 9 are the first four pixels of
    // the top row.
    ASSERT_EQ(bw.size(), 24u);
    EXPECT_EQ(bw[0], 65535);
    EXPECT_EQ(bw[3], 0);
    EXPECT_EQ(bw[6], 65535);
    EXPECT_EQ(bw[9], 0);
}

// Saves one 16-bit and one 8-bit colour image and reads each with another program. Both paths are
// lossless, so the samples must be equal and not merely close.
TEST(TiffWrite, ColourSourcesRoundTripThroughOutsideReaders) {
    lutest::TempDir dir;
    const int w = 29, h = 11;
    const std::vector<unsigned short> rgb16 = rgb16_pattern(w, h);
    const std::string src = dir.file("src.tif");
    write_tiff(src, w, h, 3, 16, bytes_of(std::vector<std::uint16_t>(rgb16.begin(), rgb16.end())));
    auto f = open(src);
    ASSERT_TRUE(f);
    const std::string out48 = dir.file("out48.tif");
    ASSERT_TRUE(f->save(out48, nullptr));
    // ImageMagick returns red first, so equality also shows that the writer turned the blue-first
    // body round.
    EXPECT_EQ(magick_rgb16(dir, out48), rgb16);

    lutest::write_file(dir.file("in.raw"), rgb_pattern(w, h));
    const std::string bmp = dir.file("src.bmp");
    // A width of 29 makes rows of 87 bytes, which BMP pads to 88, so a reader that ignored the
    // padding would shift the later rows.
    ASSERT_TRUE(
        magick({"-size", "29x11", "-depth", "8", "rgb:" + dir.file("in.raw"), "BMP3:" + bmp}));
    auto b = open(bmp);
    ASSERT_TRUE(b);
    const std::string out24 = dir.file("out24.tif");
    ASSERT_TRUE(b->save(out24, nullptr));
    const Pillow p = pillow_read(out24, "print(im.info.get('compression'))\n");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.mode, "RGB");
    // The newline is the one Python's print adds after the compression name.
    EXPECT_EQ(p.info, "packbits\n");
    EXPECT_EQ(p.rgb, rgb_pattern(w, h));
}

TEST(TiffWrite, MonochromeSaturatesAt65535) {
    lutest::TempDir dir;
    luImageFileProxy proxy;
    // Two values lie above the 16-bit limit. They must be clamped: cut to 16 bits, 70000 would
    // come out as 4464.
    const std::uint32_t values[] = {0, 1, 65535, 70000, 123456, 40000};
    proxy.proxy_body()->set_image(values, 3, 2);
    const std::string out = dir.file("mono.tif");
    ASSERT_TRUE(proxy.save(out, nullptr));
    const auto r = lutest::run_python("import sys\nfrom PIL import Image\n"
                                      "im = Image.open(sys.argv[1])\n"
                                      "print(im.mode, im.size, list(im.getdata()))\n",
                                      {out});
    ASSERT_EQ(r.status, 0) << r.err;
    // "I;16" is Pillow's mode for 16-bit grey, and the list runs row by row, the first three
    // values being the top row.
    EXPECT_EQ(r.out, "I;16 (3, 2) [0, 1, 65535, 65535, 65535, 40000]\n");
}

/// `tif` written again row by row through libtiff's own file output, with the
/// tags that the writer sets: what the writer gave before it gathered its output.
std::string rewritten_by_libtiff(const std::string& tif, const std::string& copy) {
    TIFF* in = TIFFOpen(tif.c_str(), "r");
    TIFF* out = TIFFOpen(copy.c_str(), "w");
    if (!in || !out)
        return {};
    // Compression and rows per strip are among the copied tags because they decide how the data is
    // cut up and packed; a difference there would change the bytes even with equal pixels.
    for (const ttag_t tag :
         {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_BITSPERSAMPLE, TIFFTAG_COMPRESSION,
          TIFFTAG_PHOTOMETRIC, TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_ROWSPERSTRIP, TIFFTAG_PLANARCONFIG,
          TIFFTAG_RESOLUTIONUNIT, TIFFTAG_ORIENTATION}) {
        std::uint32_t value = 0;
        std::uint16_t small = 0;
        // TIFFGetField writes through the pointer with the width belonging to the tag, so these
        // three need a 32-bit variable and the others a 16-bit one.
        const bool wide =
            tag == TIFFTAG_IMAGEWIDTH || tag == TIFFTAG_IMAGELENGTH || tag == TIFFTAG_ROWSPERSTRIP;
        // A tag the input lacks is skipped, not written as 0.
        if (wide ? TIFFGetField(in, tag, &value) : TIFFGetField(in, tag, &small))
            TIFFSetField(out, tag, wide ? value : std::uint32_t(small));
    }
    std::uint32_t h = 0;
    TIFFGetField(in, TIFFTAG_IMAGELENGTH, &h);
    std::vector<unsigned char> row(std::size_t(TIFFScanlineSize(in)));
    for (std::uint32_t y = 0; y < h; ++y)
        if (TIFFReadScanline(in, row.data(), y, 0) < 0 ||
            TIFFWriteScanline(out, row.data(), y, 0) < 0)
            return {};
    // Closing writes the pending strip and the directory, so the copy is complete only after this
    // and must not be read before.
    TIFFClose(in);
    TIFFClose(out);
    return lutest::read_file(copy);
}

// Output is gathered in blocks of a megabyte: files of several blocks, of each
// source, must match libtiff's own row-by-row output byte for byte.
TEST(TiffWrite, OutputIsByteForByteLibtiffsOwnRowByRowFile) {
    lutest::TempDir dir;
    // 1500 * 700 pixels at 2 bytes are 2100000 bytes, just over the two megabytes (2097152)
    // demanded below; the colour images have 3 or 6 bytes per pixel.
    const int w = 1500, h = 700;
    std::vector<std::uint32_t> mono(std::size_t(w) * h);
    // The values run up to 79999, so samples above 65535, which the writer clamps, occur in the
    // large grey image too.
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = std::uint32_t(i * 2654435761u % 80000u);
    luImageFileProxy grey;
    grey.proxy_body()->set_image(mono.data(), w, h);
    const std::vector<unsigned short> rgb16 = rgb16_pattern(w, h);
    luImageFileProxy colour;
    colour.proxy_body()->set_image(rgb16.data(), w, h);
    const std::string src8 = dir.file("src8.tif");
    const std::string pattern = rgb_pattern(w, h);
    write_tiff(src8, w, h, 3, 8, std::vector<unsigned char>(pattern.begin(), pattern.end()));
    auto bytes8 = open(src8);
    ASSERT_TRUE(bytes8);

    // These pointers are borrowed; the two proxies and `bytes8` keep the images alive through the
    // loop.
    const std::vector<std::pair<std::string, luImageFile*>> cases = {
        {"grey16", &grey}, {"rgb48", &colour}, {"rgb24", bytes8.get()}};
    for (const auto& [name, image] : cases) {
        SCOPED_TRACE(name);
        const std::string ours = dir.file(name + ".tif");
        ASSERT_TRUE(image->save(ours, nullptr));
        const std::string theirs = rewritten_by_libtiff(ours, dir.file(name + "-libtiff.tif"));
        // A failed rewrite returns an empty string and stops here. The limit also makes sure that
        // the output spans several blocks.
        ASSERT_GT(theirs.size(), std::size_t(2) << 20);
        EXPECT_TRUE(lutest::read_file(ours) == theirs);
    }
}

// Opening reads the headers only: pixels cut away after the open are missed
// only when the body is first used. A TIFF's header has its depth at once.
TEST(RasterOpen, ReadsHeadersOnlyUntilThePixelsAreUsed) {
    lutest::TempDir dir;
    lutest::write_file(dir.file("in.raw"), rgb_pattern(64, 48));
    for (const char* name : {"a.jpg", "a.tif", "a.bmp"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        ASSERT_TRUE(magick({"-size", "64x48", "-depth", "8", "rgb:" + dir.file("in.raw"), path}));
        auto f = open(path);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->xdim(), 64);
        EXPECT_EQ(f->ydim(), 48);
        // The depth is 16 although the file has 8 bits, since it is the depth the body will have.
        if (std::string(name) == "a.tif") {
            EXPECT_EQ(f->header()->bitpix(), 16);
        }
        const std::string bytes = lutest::read_file(path);
        // The cut has to come after the open and before the first body() call, so that only the
        // delayed pixel read meets the shortened file.
        lutest::write_file(path, bytes.substr(0, bytes.size() / 2));
        luImageBody* body = f->body();
        EXPECT_EQ(body->imageBufferRGB(), nullptr);
        EXPECT_EQ(body->imageBufferRGB16(), nullptr);
        // A failed pixel read also withdraws the width that was known from the header, so the
        // value 64 from before no longer holds.
        EXPECT_EQ(f->xdim(), -1);
    }
}
