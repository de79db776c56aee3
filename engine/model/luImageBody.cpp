/*
 * Gives access to single pixels and to the scale of interleaved colour images, whose samples are
 * stored in the order blue, green, red. The typed readers check that samples exist before they ask
 * pixel for an address.
 */
#include "lucore/luImageBody.h"
#include "lucore/luImageFile.h"

luImageBody::~luImageBody() = default;

void luImageBody::scanMinMax(double& min, double& max) {
    min = min_value();
    max = max_value();
}

template <class T> void luImageBodyInterleaved<T>::set_scale(double s) {
    if (s == m_buffer.scale())
        return;
    // Samples already scaled are dropped and the file is asked for its body again before the new
    // factor is set.
    if (m_buffer.scale() != 1.0) {
        m_buffer.reset();
        m_file->body();
    }
    m_buffer.set_scale(s);
}

template <class T> const T* luImageBodyInterleaved<T>::pixel(int x, int y) const {
    const T* data = m_buffer.data();
    // Coordinates count from 1, and any outside the picture yield the first pixel. For a width of
    // 100, (3, 2) lies at sample (100 + 2) * 3 = 306.
    if (x < 1 || x > m_buffer.xdim() || y < 1 || y > m_buffer.ydim())
        return data;
    return data + (std::size_t(y - 1) * m_buffer.xdim() + (x - 1)) * 3;
}

template class luImageBodyInterleaved<unsigned char>;
template class luImageBodyInterleaved<unsigned short>;

bool luImageBodyRgb::pixelValueRGB(int x, int y, unsigned char& r, unsigned char& g,
                                   unsigned char& b) {
    if (!samples())
        return false;
    const unsigned char* p = pixel(x, y);
    r = p[2];
    g = p[1];
    b = p[0];
    return true;
}

bool luImageBodyRgb16::pixelValueRGB16(int x, int y, unsigned short& r, unsigned short& g,
                                       unsigned short& b) {
    if (!samples())
        return false;
    const unsigned short* p = pixel(x, y);
    r = p[2];
    g = p[1];
    b = p[0];
    return true;
}
