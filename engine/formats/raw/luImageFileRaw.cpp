#include "lucore/luImageFileRaw.h"

#include "lucam/luRawFile.h"

#include <mutex>

bool luImageBodyRaw::load(const std::string& path) {
    std::lock_guard lock(luRawFile::decoder_mutex());
    luRawFile raw;
    if (!raw.open(path, luRawFile::default_bayer_opt(), true))
        return false;
    unsigned short* data = raw.image_rgb();
    free_pixels();
    if (!data)
        return false;
    set_pixels(data, raw.xdim(), raw.ydim());
    set_range(0.0, 65535.0);
    luImageHeader* header = file()->header();
    // A file without a camera clock has no time to show.
    if (raw.image_time() != 0)
        header->push_back(raw.image_time());
    for (const auto& pair : raw)
        header->push_back(pair.first, pair.second);
    header->set_bitpix(16);
    return true;
}

luImageFileRaw::luImageFileRaw(const std::string& path) : luImageFileRgb16(path) {
    m_header.read(path);
}

double luImageFileRaw::exposure() {
    double seconds = -1.0;
    return m_header.find_double("ExposureTime", seconds) ? seconds : -1.0;
}

bool luImageFileRaw::save(const std::string& path, luImageOptions* options) {
    return save_direct(path, options);
}
