/*
 * Turns what LibRaw holds about the current file into the name and text pairs of m_meta, plus the
 * image time. It has to run under the decoder's lock, after the dimensions are set and before
 * recycle() drops the data.
 */
#include "luRawDecoder.h"
#include "lucam/luGcvt.h"
#include "lucam/luRawFile.h"

#include <cmath>
#include <cstring>
#include <ctime>

namespace {

constexpr int significant_digits = 4;

template <std::size_t N> std::string text_of(const char (&field)[N]) {
    // strnlen stops at the array's end, so a field filled without a terminating zero is not read
    // past.
    return std::string(field, strnlen(field, N));
}

std::string number(double v) {
    return lu_gcvt(v, significant_digits);
}

/// The decoder keeps the Flash tag as the file stores it; bit 0 says the flash fired.
bool flash_fired(float tag) {
    // The range is tested before the cast, which is undefined for values that unsigned cannot
    // hold. A tag of 9 has bit 0 set and counts as fired; 16 does not.
    return std::isfinite(tag) && tag >= 0.0f && tag < 65536.0f && (unsigned(tag) & 1u) != 0;
}

/// The camera's clock as the file records it; "" when it records none.
std::string camera_clock(time_t t) {
    struct tm parts {};
    char text[255] = "";
    if (t != 0 && localtime_r(&t, &parts))
        std::strftime(text, sizeof text, "%Y.%m.%d %H:%M:%S", &parts);
    return text;
}

} // namespace

void luRawFile::rebuild_metadata() {
    const libraw_data_t& d = lucam::shared_decoder().raw.imgdata;
    m_meta.clear();
    m_meta.emplace_back("Make", text_of(d.idata.make));
    m_meta.emplace_back("Model", text_of(d.idata.model));
    m_meta.emplace_back("Model2", text_of(d.color.model2));
    m_meta.emplace_back("Flash_used", number(flash_fired(d.color.flash_used) ? 1 : 0));
    m_meta.emplace_back("Iso_speed", number(d.other.iso_speed));
    m_meta.emplace_back("ExposureTime", number(d.other.shutter));
    m_meta.emplace_back("Aperture", number(d.other.aperture));
    m_meta.emplace_back("Focal_length", number(d.other.focal_len));
    m_meta.emplace_back("PixelXDimension", number(m_xdim));
    m_meta.emplace_back("PixelYDimension", number(m_ydim));
    m_meta.emplace_back("DateTimeCameraClock", camera_clock(d.other.timestamp));
    m_image_time = static_cast<long>(d.other.timestamp);
}
