#include "lucore/luImageFileRaw.h"

#include "lucam/luRawFile.h"

#include <mutex>

namespace {

/// The decoder's image time and metadata on the file's EXIF header, then its
/// size from "PixelXDimension" and "PixelYDimension".
void describe(luImageHeader& header, const luRawFile& raw) {
    // A file without a camera clock has no time to show.
    if (raw.image_time() != 0)
        header.push_back(raw.image_time());
    for (const auto& pair : raw)
        header.push_back(pair.first, pair.second);
    header.set_bitpix(16);
}

/// A decode that failed after the file was identified: its reason becomes the
/// process's error text, as for a file that does not open.
void report(const std::string& reason) {
    std::lock_guard lock(luImageFile::errors_mutex());
    luImageFile::errors().clear();
    luImageFile::errors().push_back("Message:", reason);
}

} // namespace

bool luImageBodyRaw::load(const std::string& path) {
    std::lock_guard lock(luRawFile::decoder_mutex());
    luRawFile raw;
    auto* file = static_cast<luImageFileRaw*>(this->file());
    unsigned short* data = raw.decode_file(path, luRawFile::default_bayer_opt());
    free_pixels();
    if (!data) {
        file->set_error(raw.error());
        report(raw.error());
        return false;
    }
    set_pixels(data, raw.xdim(), raw.ydim());
    set_range(0.0, 65535.0);
    if (!m_described)
        describe(*file->header(), raw);
    m_described = true;
    return true;
}

luImageFileRaw::luImageFileRaw(const std::string& path) : luImageFileRgb16(path) {
    m_header.read(path);
    identify();
}

void luImageFileRaw::identify() {
    std::lock_guard lock(luRawFile::decoder_mutex());
    luRawFile raw;
    if (!raw.open(m_path, luRawFile::default_bayer_opt(), true)) {
        m_error = raw.error();
        return;
    }
    m_xdim = raw.xdim();
    m_ydim = raw.ydim();
    describe(m_header, raw);
    m_body.set_described();
}

// A file that the decoder does not know, or that failed to decode, has no size.
int luImageFileRaw::xdim() {
    if (!m_error.empty())
        return -1;
    return m_body.samples() ? m_body.xdim() : m_xdim;
}

int luImageFileRaw::ydim() {
    if (!m_error.empty())
        return -1;
    return m_body.samples() ? m_body.ydim() : m_ydim;
}

double luImageFileRaw::exposure() {
    double seconds = -1.0;
    return m_header.find_double("ExposureTime", seconds) ? seconds : -1.0;
}

bool luImageFileRaw::save(const std::string& path, luImageOptions* options) {
    return save_direct(path, options);
}
