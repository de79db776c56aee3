/*
 * Turns the current TIFF image into one interleaved blue, green, red array of 16-bit samples. The
 * layout is checked first, and a refusal ends the work before any pixels are allocated. Otherwise
 * strips or tiles are decoded into a scratch buffer and passed row by row to convert, which picks
 * the routine for the kind and sample width. The row routines write to the final array, and some
 * also widen the running range in luTiffPixels. A failure drops the array and leaves a reason in
 * `why`.
 */
#include "formats/raster/luTiffReader.h"
#include "formats/raster/luPixelAlloc.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

using Pixels = luTiffPixels;

/// One stored row of `n` pixels of S samples, `stride` samples apart, into
/// 16-bit blue, green, red: the first three samples of a colour pixel, the
/// first sample of a grey one. 8-bit samples are widened by 257; 16-bit
/// samples widen the range. Further samples (alpha) are left out.
template <class S, bool Colour>
void convert_row(const S* src, std::uint32_t n, unsigned stride, unsigned short* dst, Pixels& px) {
    // 257 maps the 8-bit range exactly onto 16 bits: 255 becomes 65535 and 128 becomes 32896.
    constexpr unsigned widen = sizeof(S) == 1 ? 257 : 1;
    unsigned lo = 65535, hi = 0;
    for (std::uint32_t x = 0; x < n; ++x, src += stride, dst += 3) {
        const unsigned r = src[0] * widen;
        const unsigned g = (Colour ? src[1] : src[0]) * widen;
        const unsigned b = (Colour ? src[2] : src[0]) * widen;
        dst[0] = static_cast<unsigned short>(b);
        dst[1] = static_cast<unsigned short>(g);
        dst[2] = static_cast<unsigned short>(r);
        lo = std::min({lo, r, g, b});
        hi = std::max({hi, r, g, b});
    }
    // 8-bit rows leave the range alone, so an image made of them keeps the initial min 65535 and
    // max 0.
    if constexpr (sizeof(S) == 2) {
        px.min = std::min(px.min, double(lo));
        px.max = std::max(px.max, double(hi));
    }
}

/// Palette indices through the colour map (already 16 bits wide).
template <class S>
void palette_row(const S* src, std::uint32_t n, const luTiffLayout& l, unsigned short* dst,
                 Pixels& px) {
    unsigned lo = 65535, hi = 0;
    for (std::uint32_t x = 0; x < n; ++x, dst += 3) {
        // The map must hold three entries for every index the samples can take; index 2 uses
        // entries 6, 7 and 8.
        const unsigned short* entry = &l.colour_map[std::size_t(src[x]) * 3];
        dst[0] = entry[2];
        dst[1] = entry[1];
        dst[2] = entry[0];
        lo = std::min({lo, unsigned(entry[0]), unsigned(entry[1]), unsigned(entry[2])});
        hi = std::max({hi, unsigned(entry[0]), unsigned(entry[1]), unsigned(entry[2])});
    }
    px.min = std::min(px.min, double(lo));
    px.max = std::max(px.max, double(hi));
}

/// One bit per pixel, most significant first: black 0, white 65535.
void bilevel_row(const std::uint8_t* src, std::uint32_t n, bool min_is_white, unsigned short* dst) {
    for (std::uint32_t x = 0; x < n; ++x, dst += 3) {
        // Pixel 10 is in byte 1, shifted right by 5, which is the third bit from the top.
        const bool set = (src[x >> 3] >> (7 - (x & 7))) & 1;
        // A set bit is white unless the file stores white as 0, in which case it is black.
        dst[0] = dst[1] = dst[2] = set != min_is_white ? 65535 : 0;
    }
}

// Kind is tested before sample width because one-bit and palette data need their own routines.
// What remains is treated as 8-bit unless `bits` is 16. The stride skips extra samples such as
// alpha.
void convert(const void* src, std::uint32_t n, const luTiffLayout& l, unsigned short* dst,
             Pixels& px) {
    const auto* s8 = static_cast<const std::uint8_t*>(src);
    const auto* s16 = static_cast<const std::uint16_t*>(src);
    const unsigned stride = l.samples;
    if (l.kind == luTiffLayout::bilevel)
        bilevel_row(s8, n, l.min_is_white, dst);
    else if (l.kind == luTiffLayout::palette && l.bits == 16)
        palette_row(s16, n, l, dst, px);
    else if (l.kind == luTiffLayout::palette)
        palette_row(s8, n, l, dst, px);
    else if (l.bits == 16 && l.kind == luTiffLayout::rgb)
        convert_row<std::uint16_t, true>(s16, n, stride, dst, px);
    else if (l.bits == 16)
        convert_row<std::uint16_t, false>(s16, n, stride, dst, px);
    else if (l.kind == luTiffLayout::rgb)
        convert_row<std::uint8_t, true>(s8, n, stride, dst, px);
    else
        convert_row<std::uint8_t, false>(s8, n, stride, dst, px);
}

bool read_strips(TIFF* tif, const luTiffLayout& l, Pixels& px) {
    const tmsize_t size = TIFFScanlineSize(tif);
    // convert reads row_bytes from the buffer, so a shorter scanline is refused. For example, 100
    // pixels of three 16-bit samples need 600 bytes.
    if (size < 0 || std::uint64_t(size) < l.row_bytes(l.xdim))
        return false;
    std::unique_ptr<unsigned char[]> line(new (std::nothrow) unsigned char[size]);
    if (!line)
        return false;
    // Rows are requested in ascending order, which lets libtiff decode compressed strips without
    // starting them again.
    for (std::uint32_t y = 0; y < l.ydim; ++y) {
        if (TIFFReadScanline(tif, line.get(), y, 0) < 0)
            return false;
        convert(line.get(), l.xdim, l, px.data.get() + std::size_t(y) * l.xdim * 3, px);
    }
    return true;
}

/// Tiled files cannot be read line by line: each tile's rows go to their place.
bool read_tiles(TIFF* tif, const luTiffLayout& l, Pixels& px) {
    std::uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    const tmsize_t size = TIFFTileSize(tif);
    // The buffer must hold th full rows of tw pixels, since edge tiles are stored at full size
    // too.
    if (tw < 1 || th < 1 || size < 0 || std::uint64_t(size) < l.row_bytes(tw) * th)
        return false;
    std::unique_ptr<unsigned char[]> tile(new (std::nothrow) unsigned char[size]);
    if (!tile)
        return false;
    for (std::uint32_t y0 = 0; y0 < l.ydim; y0 += th) {
        for (std::uint32_t x0 = 0; x0 < l.xdim; x0 += tw) {
            if (TIFFReadTile(tif, tile.get(), x0, y0, 0, 0) < 0)
                return false;
            // Only the part inside the image is copied: at width 300 with 256-pixel tiles, the
            // second tile gives 44 columns. Its rows are still row_bytes(tw) apart in the buffer.
            const std::uint32_t w = std::min(tw, l.xdim - x0), h = std::min(th, l.ydim - y0);
            for (std::uint32_t r = 0; r < h; ++r)
                convert(tile.get() + r * l.row_bytes(tw), w, l,
                        px.data.get() + (std::size_t(y0 + r) * l.xdim + x0) * 3, px);
        }
    }
    return true;
}

bool read_pixels(TIFF* tif, const luTiffLayout& l, Pixels& px, std::string& why) {
    // Asks libtiff to deliver RGB instead of subsampled YCbCr. This must come before the size
    // queries in the readers, because the mode changes the sizes they return.
    if (l.photometric == PHOTOMETRIC_YCBCR && l.compression == COMPRESSION_JPEG)
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    px.data.reset(lu_new_pixels<unsigned short>(std::size_t(l.xdim) * l.ydim * 3));
    if (!px.data) {
        why = "not enough memory for the pixels";
        return false;
    }
    const bool ok = TIFFIsTiled(tif) ? read_tiles(tif, l, px) : read_strips(tif, l, px);
    if (!ok) {
        // Dropping partly filled pixels keeps the rule that non-null data means every row was
        // read.
        px.data.reset();
        if (why.empty())
            why = "the pixel data cannot be read";
    }
    return ok;
}

} // namespace

// The result of read_pixels is not needed here: on failure data is null and `why` holds the
// reason.
luTiffPixels lu_read_tiff(TIFF* tif, std::uint64_t file_bytes) {
    luTiffPixels px;
    px.layout = lu_tiff_layout(tif, file_bytes);
    px.why = px.layout.refusal;
    if (px.why.empty())
        read_pixels(tif, px.layout, px, px.why);
    return px;
}
