#include "formats/raster/luJpegErrors.h"
#include "model/luAtomicFile.h"
#include "model/luWriters.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

/// The compressor and the memory it compresses into (libjpeg's malloc).
struct Encoder {
    luJpegErrors errors;
    jpeg_compress_struct cinfo;
    unsigned char* bytes = nullptr;
    unsigned long size = 0;

    ~Encoder() { std::free(bytes); }
};

/// One byte per pixel: trunc(0.299 red + 0.587 green + 0.114 blue).
std::vector<unsigned char> grey_from_bgr(const unsigned char* bgr, std::size_t pixels) {
    std::vector<unsigned char> grey(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        const unsigned char* p = bgr + 3 * i;
        grey[i] = static_cast<unsigned char>(0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0]);
    }
    return grey;
}

/// Quality 75, baseline, into memory: the file itself is written in one go
/// once the whole picture is compressed. `samples` holds 1 (grey) or 3
/// (blue, green, red) bytes per pixel. False after a fatal libjpeg error.
bool encode(Encoder& e, const unsigned char* samples, int xdim, int ydim, int components) {
    e.cinfo.err = lu_jpeg_errors(e.errors, false);
    if (setjmp(e.errors.jump)) {
        jpeg_destroy_compress(&e.cinfo);
        return false;
    }
    jpeg_create_compress(&e.cinfo);
    jpeg_mem_dest(&e.cinfo, &e.bytes, &e.size);
    e.cinfo.image_width = JDIMENSION(xdim);
    e.cinfo.image_height = JDIMENSION(ydim);
    e.cinfo.input_components = components;
    e.cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(&e.cinfo);
    jpeg_set_quality(&e.cinfo, 75, TRUE);
    jpeg_start_compress(&e.cinfo, TRUE);
    const std::size_t stride = std::size_t(xdim) * components;
    while (e.cinfo.next_scanline < e.cinfo.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(samples) + e.cinfo.next_scanline * stride;
        jpeg_write_scanlines(&e.cinfo, &row, 1);
    }
    jpeg_finish_compress(&e.cinfo);
    jpeg_destroy_compress(&e.cinfo);
    return true;
}

} // namespace

bool lu_write_jpeg(luImageBodyAdapter& adapter, const std::string& path) {
    const unsigned char* bgr = adapter.rgb_buffer();
    const int xdim = adapter.file()->xdim(), ydim = adapter.file()->ydim();
    if (!bgr || xdim < 1 || ydim < 1 || xdim > JPEG_MAX_DIMENSION || ydim > JPEG_MAX_DIMENSION)
        return false;
    const bool grey = adapter.options() && adapter.options()->bitpix() == bitpix_mono8;
    std::vector<unsigned char> grey_pixels;
    if (grey)
        grey_pixels = grey_from_bgr(bgr, std::size_t(xdim) * ydim);
    luAtomicFile out(path);
    if (!out.open())
        return false;
    auto e = std::make_unique<Encoder>();
    if (!encode(*e, grey ? grey_pixels.data() : bgr, xdim, ydim, grey ? 1 : 3)) {
        lu_set_save_failure(path, e->errors.text);
        return false;
    }
    return out.write(e->bytes, e->size) && out.commit();
}
