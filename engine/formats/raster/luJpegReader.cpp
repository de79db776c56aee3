#include "formats/raster/luJpegReader.h"
#include "formats/raster/luJpegErrors.h"
#include "formats/raster/luPixelAlloc.h"

#include <algorithm>
#include <memory>

namespace {

/// A Huffman-coded scan spends at least one bit on every 8 x 8 block of its
/// largest component, so a file of n bytes holds at most 512 n pixels.
/// Arithmetic coding has no such floor.
bool size_plausible(const jpeg_decompress_struct& cinfo, std::int64_t file_bytes) {
    const std::int64_t pixels = std::int64_t(cinfo.image_width) * cinfo.image_height;
    if (pixels < 1)
        return false;
    return cinfo.arith_code || pixels <= file_bytes * 512;
}

struct Decoded {
    luJpegErrors errors;
    jpeg_decompress_struct cinfo;
    unsigned char* pixels = nullptr;
    int xdim = 0;
    int ydim = 0;
    std::string message;
};

void read_rows(jpeg_decompress_struct& cinfo, unsigned char* pixels) {
    const std::size_t stride = std::size_t(cinfo.output_width) * 3;
    JSAMPROW rows[8];
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION first = cinfo.output_scanline;
        const JDIMENSION n = std::min<JDIMENSION>(8, cinfo.output_height - first);
        for (JDIMENSION i = 0; i < n; ++i)
            rows[i] = pixels + (first + i) * stride;
        jpeg_read_scanlines(&cinfo, rows, n);
    }
}

std::string implausible_size(const jpeg_decompress_struct& cinfo, std::int64_t file_bytes) {
    return "the frame claims " + std::to_string(cinfo.image_width) + " x " +
           std::to_string(cinfo.image_height) + " pixels, more than a file of " +
           std::to_string(file_bytes) + " bytes can hold";
}

/// Reads the frame header; with `pixels`, also decodes straight into blue,
/// green, red (libjpeg-turbo's BGR output, grey replicated into all three
/// samples). False after a fatal libjpeg error, with libjpeg's text in
/// d.message; the caller frees d.pixels.
bool decode(Decoded& d, std::FILE* file, std::int64_t file_bytes, bool pixels) {
    d.cinfo.err = lu_jpeg_errors(d.errors, true);
    if (setjmp(d.errors.jump)) {
        d.message = d.errors.text;
        jpeg_destroy_decompress(&d.cinfo);
        return false;
    }
    jpeg_create_decompress(&d.cinfo);
    jpeg_stdio_src(&d.cinfo, file);
    jpeg_read_header(&d.cinfo, TRUE);
    if (!size_plausible(d.cinfo, file_bytes)) {
        d.message = implausible_size(d.cinfo, file_bytes);
        jpeg_destroy_decompress(&d.cinfo);
        return false;
    }
    d.xdim = int(d.cinfo.image_width);
    d.ydim = int(d.cinfo.image_height);
    if (!pixels) {
        jpeg_destroy_decompress(&d.cinfo);
        return true;
    }
    d.cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&d.cinfo);
    d.xdim = int(d.cinfo.output_width);
    d.ydim = int(d.cinfo.output_height);
    d.pixels = lu_new_pixels<unsigned char>(std::size_t(d.xdim) * d.ydim * 3);
    if (!d.pixels) {
        d.message = "not enough memory for the pixels";
        jpeg_destroy_decompress(&d.cinfo);
        return false;
    }
    read_rows(d.cinfo, d.pixels);
    jpeg_finish_decompress(&d.cinfo);
    jpeg_destroy_decompress(&d.cinfo);
    return true;
}

} // namespace

luJpegImage lu_read_jpeg(std::FILE* file, std::int64_t file_bytes, bool pixels) {
    auto d = std::make_unique<Decoded>();
    luJpegImage image;
    if (decode(*d, file, file_bytes, pixels)) {
        image.pixels.reset(d->pixels);
        image.xdim = d->xdim;
        image.ydim = d->ydim;
    } else {
        delete[] d->pixels;
        image.message = d->message;
    }
    return image;
}
