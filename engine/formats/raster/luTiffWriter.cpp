/*
 * Saves an image as a TIFF with one row per strip, taking the body's own 16-bit data where
 * possible and the adapter's 8-bit colour otherwise. The chosen Source decides the tags, the row
 * conversion and the row order, so set_tags and write_rows must agree on it. Rows pass through
 * libtiff into a luTiffOutput and from there to a luAtomicFile, which is committed only after
 * every step has succeeded.
 */
#include "formats/raster/luTiffOpen.h"
#include "lucore/luImageOptions.h"
#include "model/luAtomicFile.h"
#include "model/luWriters.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

/// What one output row is made of.
struct Source {
    // pick_source sets at most one of the three pointers; all null means there is nothing to save.
    const std::uint32_t* mono = nullptr;
    const unsigned short* rgb16 = nullptr;
    const unsigned char* rgb = nullptr;
    // Set only for mono and rgb16; rows from the adapter's 8-bit buffer are written in the order
    // they come.
    bool last_row_first = false;
};

void set_tags(TIFF* tif, int xdim, int ydim, const Source& s) {
    const bool mono = s.mono != nullptr;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(xdim));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(ydim));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.rgb ? 8 : 16);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, s.rgb ? COMPRESSION_PACKBITS : COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, mono ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, mono ? 1 : 3);
    // Single-row strips would cost many small writes, which luTiffOutput gathers into large
    // blocks.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
}

/// Interleaved blue, green, red into red, green, blue.
template <class T> void to_rgb(const T* bgr, T* rgb, std::size_t pixels) {
    // The two buffers must not overlap: in place, red would overwrite blue before blue is read.
    for (std::size_t i = 0; i < pixels; ++i, bgr += 3, rgb += 3) {
        rgb[0] = bgr[2];
        rgb[1] = bgr[1];
        rgb[2] = bgr[0];
    }
}

/// Monochrome values above 65535 saturate, as in 16-bit FITS output.
void to_grey16(const std::uint32_t* mono, std::uint16_t* out, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i)
        out[i] = static_cast<std::uint16_t>(std::min<std::uint32_t>(mono[i], 65535u));
}

bool write_rows(TIFF* tif, int xdim, int ydim, const Source& s) {
    const std::size_t n = std::size_t(xdim);
    std::vector<std::uint16_t> row16(s.rgb ? 0 : (s.mono ? n : 3 * n));
    std::vector<unsigned char> row8(s.rgb ? 3 * n : 0);
    for (int y = 0; y < ydim; ++y) {
        // With ydim 4 and last_row_first, output row 0 comes from source row 3, at pixel offset 3
        // * n.
        const std::size_t first = std::size_t(s.last_row_first ? ydim - 1 - y : y) * n;
        void* row = nullptr;
        if (s.mono) {
            to_grey16(s.mono + first, row16.data(), n);
            row = row16.data();
        } else if (s.rgb16) {
            to_rgb(s.rgb16 + 3 * first, row16.data(), n);
            row = row16.data();
        } else {
            to_rgb(s.rgb + 3 * first, row8.data(), n);
            row = row8.data();
        }
        if (TIFFWriteScanline(tif, row, std::uint32_t(y), 0) < 0)
            return false;
    }
    return true;
}

/// The body's own monochrome or 16-bit colour pixels as they are; any other
/// source, and any with a midtones stretch, through the adapter's 8-bit colour conversion (with its
/// levels).
Source pick_source(luImageBodyAdapter& adapter) {
    Source s;
    luImageBody* body = adapter.file()->body();
    const luImageOptions* o = adapter.options();
    // A midtones value of 0.5 is linear, so it counts as no stretch, as do missing options.
    const bool stretched = o && o->midtones() != 0.5;
    s.mono = stretched ? nullptr : body->imageBufferMonochrome();
    if (!s.mono && !stretched)
        s.rgb16 = body->imageBufferRGB16();
    if (!s.mono && !s.rgb16)
        s.rgb = adapter.rgb_buffer();
    else
        s.last_row_first = adapter.flip();
    return s;
}

} // namespace

bool lu_write_tiff(luImageBodyAdapter& adapter, const std::string& path) {
    const Source s = pick_source(adapter);
    const int xdim = adapter.file()->xdim(), ydim = adapter.file()->ydim();
    // Checked before the luAtomicFile is opened, so an image without pixels or size creates no
    // output.
    if ((!s.mono && !s.rgb16 && !s.rgb) || xdim < 1 || ydim < 1)
        return false;
    luAtomicFile out(path);
    if (!out.open())
        return false;
    std::string why;
    luTiffOutput sink(out);
    TIFF* tif = lu_tiff_create(sink, path, &why);
    if (!tif) {
        lu_set_save_failure(path, why);
        return false;
    }
    set_tags(tif, xdim, ydim, s);
    const bool written = write_rows(tif, xdim, ydim, s) && TIFFFlush(tif) == 1;
    // TIFFClose may still write through the sink, so the sink is flushed after it and before the
    // commit.
    TIFFClose(tif);
    const bool flushed = sink.flush();
    // When the luAtomicFile itself failed, it already holds the system error, and libtiff's text
    // is not reported over it.
    if (!written && !out.failed())
        lu_set_save_failure(path, why.empty() ? std::string("libtiff failed") : why);
    return written && flushed && out.commit();
}
