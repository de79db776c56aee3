/*
 * Connects the BMP reader to the image classes. load decodes the pixels into the body, while xdim
 * and ydim get by with the headers until a load has been tried. Either way a failure's reason ends
 * up in the file's header.
 */
#include "lucore/luImageFileBmp.h"
#include "formats/raster/luBmpReader.h"
#include "formats/raster/luReadFailure.h"

#include <cstdio>

namespace {

/// Runs `read` (lu_read_bmp or lu_probe_bmp) on the file at `path`.
luBmpImage read_file(const std::string& path, luBmpImage (*read)(std::FILE*)) {
    luBmpImage image;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        image.message = "Cannot open the file";
        return image;
    }
    image = read(f);
    std::fclose(f);
    return image;
}

} // namespace

bool luImageBodyBmp::load(const std::string& path) {
    luBmpImage image = read_file(path, lu_read_bmp);
    m_failed = !image.pixels;
    if (m_failed) {
        lu_note_read_failure(*file()->header(), image.message);
        return false;
    }
    // release gives up the array, so from here the body has to own it.
    set_pixels(image.pixels.release(), image.xdim, image.ydim);
    return true;
}

void luImageFileBmp::probe() {
    if (m_probed)
        return;
    // Set before the read, so a file that fails is not opened again at each size query.
    m_probed = true;
    const luBmpImage image = read_file(m_path, lu_probe_bmp);
    m_probe_xdim = image.xdim;
    m_probe_ydim = image.ydim;
    if (image.xdim < 1)
        lu_note_read_failure(m_header, image.message);
}

int luImageFileBmp::xdim() {
    // After a load, even a failed one, the body answers and no probe is made.
    if (m_body.samples() || m_body.failed())
        return m_body.xdim();
    probe();
    return m_probe_xdim;
}

int luImageFileBmp::ydim() {
    if (m_body.samples() || m_body.failed())
        return m_body.ydim();
    probe();
    return m_probe_ydim;
}

bool luImageFileBmp::save(const std::string& path, luImageOptions* options) {
    return save_restoring(path, options);
}
