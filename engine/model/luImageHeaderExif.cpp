/*
 * Adds a parsed capture time and the image size to the key and value list. The size comes from the
 * dimension keys when set_bitpix() is called, so those keys must be in the list by then.
 */
#include "lucore/luImageHeaderExif.h"

#include <cstdlib>

namespace {

struct tm no_time() {
    struct tm t {};
    // A negative year marks the time as unset; image_time() tests only this field.
    t.tm_year = -1;
    return t;
}

} // namespace

luImageHeaderExif::luImageHeaderExif() : m_time(no_time()) {}

void luImageHeaderExif::push_back(long t) {
    const time_t tt = static_cast<time_t>(t);
    gmtime_r(&tt, &m_time);
    luImageHeader::push_back(t);
}

void luImageHeaderExif::take_dimension_keys() {
    // PixelXDimension takes precedence over ExifImageWidth. With neither, the width stays as it
    // was.
    auto width = find("PixelXDimension");
    if (width == end())
        width = find("ExifImageWidth");
    if (width != end())
        m_xdim = std::atoi(width->second.c_str());
    auto height = find("PixelYDimension");
    if (height == end())
        height = find("ExifImageHeight");
    if (height != end())
        m_ydim = std::atoi(height->second.c_str());
}

void luImageHeaderExif::set_bitpix(int b) {
    take_dimension_keys();
    m_bitpix = b;
}

const struct tm* luImageHeaderExif::image_time() const {
    return m_time.tm_year < 0 ? nullptr : &m_time;
}

// An existing key keeps its text while m_xdim takes the new value. A later set_bitpix() reads the
// key again: with a key of 4000, set_xdim(3888) holds only until then.
void luImageHeaderExif::set_xdim(int v) {
    m_xdim = v;
    if (find("PixelXDimension") == end() && find("ExifImageWidth") == end())
        luImageHeader::push_back("PixelXDimension", long(v));
}

void luImageHeaderExif::set_ydim(int v) {
    m_ydim = v;
    if (find("PixelYDimension") == end() && find("ExifImageHeight") == end())
        luImageHeader::push_back("PixelYDimension", long(v));
}
