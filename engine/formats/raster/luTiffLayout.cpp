/*
 * Decides from the tags alone whether a TIFF can be read and as what kind. lu_tiff_layout gathers
 * the tags, classify picks the kind or a refusal, and the claimed size is then held against the
 * file's. A non-empty `refusal` means the image is not read. lu_tiff_read_times separately copies
 * the dates into the header.
 */
#include "formats/raster/luTiffLayout.h"
#include "formats/raster/luExifTime.h"

namespace {

/// Deflate and LZW shrink flat data by three orders of magnitude at most;
/// a compressed file that claims more pixels than that is corrupt.
constexpr std::uint64_t max_compression_ratio = 4096;

std::string bits_text(unsigned bits) {
    return std::to_string(bits) + "-bit";
}

/// The colour map as red, green, blue triples. Many writers store 8-bit
/// values in the 16-bit map: when no entry exceeds 255, the map is widened.
void take_palette(TIFF* tif, luTiffLayout& l) {
    std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    // libtiff hands out pointers to its own arrays, which go with the handle, so the entries are
    // copied below.
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) {
        l.refusal = "the palette TIFF has no colour map";
        return;
    }
    // One entry for each possible sample value: 256 for 8 bits, 65536 for 16.
    const std::size_t n = std::size_t(1) << l.bits;
    bool wide = false;
    for (std::size_t i = 0; i < n && !wide; ++i)
        wide = r[i] > 255 || g[i] > 255 || b[i] > 255;
    // 257 maps 0..255 exactly onto 0..65535, as 255 * 257 = 65535. A single entry above 255 shows
    // that the map is 16-bit already, and it is kept unscaled.
    const unsigned scale = wide ? 1 : 257;
    l.colour_map.resize(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        l.colour_map[3 * i] = static_cast<unsigned short>(r[i] * scale);
        l.colour_map[3 * i + 1] = static_cast<unsigned short>(g[i] * scale);
        l.colour_map[3 * i + 2] = static_cast<unsigned short>(b[i] * scale);
    }
    l.set_from_8_bits(!wide);
}

/// Sorts the image into grey, RGB, palette or bilevel, or says why it is not read.
std::string classify(TIFF* tif, luTiffLayout& l) {
    std::uint16_t format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (format == SAMPLEFORMAT_IEEEFP)
        return bits_text(l.bits) + " floating-point TIFF samples are not read";
    if (format == SAMPLEFORMAT_INT)
        return "signed TIFF samples are not read";
    // With one sample per pixel both arrangements are the same, so the tag matters only from two
    // on.
    if (l.samples > 1 && planar != PLANARCONFIG_CONTIG)
        return "TIFF with separate colour planes is not read";
    // Has to come before the test for 8 or 16 bits, which would refuse bilevel images.
    if (l.bits == 1) {
        if (l.samples != 1 ||
            (l.photometric != PHOTOMETRIC_MINISBLACK && l.photometric != PHOTOMETRIC_MINISWHITE))
            return "1-bit TIFF is read only as black and white";
        l.kind = luTiffLayout::bilevel;
        l.min_is_white = l.photometric == PHOTOMETRIC_MINISWHITE;
        return {};
    }
    if (l.bits != 8 && l.bits != 16)
        return bits_text(l.bits) + " TIFF samples are not read";
    if (l.photometric == PHOTOMETRIC_PALETTE) {
        if (l.samples != 1)
            return "palette TIFF with " + std::to_string(l.samples) + " samples is not read";
        l.kind = luTiffLayout::palette;
        // take_palette reports through l.refusal; returning it keeps the text when the caller
        // assigns the result to that same field.
        take_palette(tif, l);
        return l.refusal;
    }
    // Tested before the samples are counted: CMYK has four and would otherwise pass as RGB.
    if (l.photometric == PHOTOMETRIC_SEPARATED)
        return "CMYK TIFF is not read";
    // A second sample beside grey, or a fourth beside RGB, does not change the kind.
    if (l.samples == 1 || l.samples == 2) {
        l.kind = luTiffLayout::grey;
    } else if (l.samples == 3 || l.samples == 4) {
        l.kind = luTiffLayout::rgb;
    } else {
        return "TIFF with " + std::to_string(l.samples) + " samples per pixel is not read";
    }
    l.set_from_8_bits(l.bits == 8);
    return {};
}

} // namespace

luTiffLayout lu_tiff_layout(TIFF* tif, std::uint64_t file_bytes) {
    luTiffLayout l;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.xdim);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.ydim);
    // The Defaulted calls supply TIFF's default when a tag is absent, here one sample of one bit.
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l.compression);
    // Without the tag the sample count decides: three or more are taken as RGB, fewer as grey with
    // black at zero.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric))
        l.photometric = l.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    if (l.xdim < 1 || l.ydim < 1) {
        l.refusal = "the TIFF image has no pixels (" + std::to_string(l.xdim) + " x " +
                    std::to_string(l.ydim) + ")";
        return l;
    }
    l.refusal = classify(tif, l);
    if (!l.refusal.empty())
        return l;
    const std::uint64_t bytes = l.row_bytes(l.xdim) * l.ydim;
    // Uncompressed pixels must fit the file as they are; a compressed file of 10,000 bytes may
    // claim up to 40,960,000.
    const std::uint64_t ratio = l.compression == COMPRESSION_NONE ? 1 : max_compression_ratio;
    if (bytes > file_bytes * ratio)
        l.refusal = "the TIFF claims " + std::to_string(l.xdim) + " x " + std::to_string(l.ydim) +
                    " pixels, more than the file can hold";
    return l;
}

void lu_tiff_read_times(TIFF* tif, luImageHeaderExif& header) {
    std::string original, plain;
    char* text = nullptr;
    if (TIFFGetField(tif, TIFFTAG_DATETIME, &text) && text)
        plain = text;
    // The main date is already copied to `plain`, since reading the EXIF directory replaces the
    // current one and its strings.
    toff_t exif = 0;
    if (TIFFGetField(tif, TIFFTAG_EXIFIFD, &exif) && exif > 0 && TIFFReadEXIFDirectory(tif, exif)) {
        text = nullptr;
        if (TIFFGetField(tif, EXIFTAG_DATETIMEORIGINAL, &text) && text)
            original = text;
        // Back to the first image, so that a later lu_tiff_layout on this handle sees the
        // picture's tags and not the EXIF ones.
        TIFFSetDirectory(tif, 0);
    }
    if (!original.empty())
        header.push_back("DateTimeOriginal", original);
    if (!plain.empty())
        header.push_back("DateTime", plain);
    // Runs after the pairs are added, because it looks the dates up in the header.
    lu_take_exif_time(header);
}
