#include "lucore/luImageFileJpg.h"
#include "formats/raster/luJpegErrors.h"
#include "formats/raster/luPixelAlloc.h"
#include "formats/raster/luReadFailure.h"

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>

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

/// Opens and decodes `path` (only its frame header unless `pixels`).
std::unique_ptr<Decoded> read_jpeg(const std::string& path, bool pixels) {
    auto d = std::make_unique<Decoded>();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        d->message = std::string("cannot open the file: ") + std::strerror(errno);
        return d;
    }
    struct stat st {};
    const std::int64_t bytes = fstat(fileno(file), &st) == 0 ? std::int64_t(st.st_size) : 0;
    if (!decode(*d, file, bytes, pixels)) {
        delete[] d->pixels;
        d->pixels = nullptr;
        d->xdim = d->ydim = -1;
    }
    std::fclose(file);
    return d;
}

/// libexif writes exposures below a second as "1/N sec.": read the fraction.
double exposure_seconds(const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end && *end == '/') {
        const double d = std::strtod(end + 1, nullptr);
        if (d > 0.0)
            return v / d;
    }
    return v;
}

} // namespace

bool luImageBodyJpg::load(const std::string& path) {
    auto d = read_jpeg(path, true);
    if (!d->pixels) {
        m_failed = true;
        lu_note_read_failure(*file()->header(), d->message);
        return false;
    }
    m_failed = false;
    set_pixels(d->pixels, d->xdim, d->ydim);
    set_range(0.0, 255.0);
    return true;
}

luImageFileJpg::luImageFileJpg(const std::string& path) : luImageFileRgb(path) {
    m_header.read(path);
}

void luImageFileJpg::probe() {
    if (m_probed)
        return;
    m_probed = true;
    auto d = read_jpeg(m_path, false);
    m_probe_xdim = d->xdim;
    m_probe_ydim = d->ydim;
    if (d->xdim < 1)
        lu_note_read_failure(m_header, d->message);
}

int luImageFileJpg::xdim() {
    if (m_body.samples() || m_body.failed())
        return m_body.xdim();
    probe();
    return m_probe_xdim;
}

int luImageFileJpg::ydim() {
    if (m_body.samples() || m_body.failed())
        return m_body.ydim();
    probe();
    return m_probe_ydim;
}

double luImageFileJpg::exposure() {
    auto it = m_header.find("ExposureTime");
    return it == m_header.end() ? -1.0 : exposure_seconds(it->second);
}

bool luImageFileJpg::save(const std::string& path, luImageOptions* options) {
    return save_restoring(path, options);
}
