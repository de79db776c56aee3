/*
 * Connects the JPEG reader to the image classes. The constructor reads the header's metadata, load
 * decodes the pixels, and the size comes from a probe of the frame header until a load has been
 * tried. load and probe both go through read_jpeg and note a failure's reason in the header.
 */
#include "lucore/luImageFileJpg.h"
#include "formats/raster/luJpegReader.h"
#include "formats/raster/luReadFailure.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

/// Opens and decodes `path` (only its frame header unless `pixels`).
luJpegImage read_jpeg(const std::string& path, bool pixels) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        luJpegImage image;
        image.message = std::string("cannot open the file: ") + std::strerror(errno);
        return image;
    }
    struct stat st {};
    // When the size is unknown, 0 makes lu_read_jpeg refuse a Huffman-coded frame as larger than
    // its file.
    const std::int64_t bytes = fstat(fileno(file), &st) == 0 ? std::int64_t(st.st_size) : 0;
    luJpegImage image = lu_read_jpeg(file, bytes, pixels);
    std::fclose(file);
    return image;
}

/// libexif writes exposures below a second as "1/N sec.": read the fraction.
double exposure_seconds(const std::string& text) {
    // For "1/125 sec." the first strtod stops at the slash with 1, the second reads 125, and the
    // result is 0.008. Without a slash the first number stands, and a denominator that is not
    // positive is ignored.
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
    luJpegImage image = read_jpeg(path, true);
    m_failed = !image.pixels;
    if (m_failed) {
        lu_note_read_failure(*file()->header(), image.message);
        return false;
    }
    set_pixels(image.pixels.release(), image.xdim, image.ydim);
    set_range(0.0, 255.0);
    return true;
}

luImageFileJpg::luImageFileJpg(const std::string& path) : luImageFileRgb(path) {
    m_header.read(path);
}

void luImageFileJpg::probe() {
    if (m_probed)
        return;
    // Set first, so a failed probe is not repeated.
    m_probed = true;
    const luJpegImage image = read_jpeg(m_path, false);
    m_probe_xdim = image.xdim;
    m_probe_ydim = image.ydim;
    if (image.xdim < 1)
        lu_note_read_failure(m_header, image.message);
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
    // -1 says the header has no exposure, as a real one is not negative.
    return it == m_header.end() ? -1.0 : exposure_seconds(it->second);
}

bool luImageFileJpg::save(const std::string& path, luImageOptions* options) {
    return save_restoring(path, options);
}
