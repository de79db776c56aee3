/*
 * Serves one computed buffer, 32-bit monochrome or 8-bit colour, as whichever of the three pixel
 * types a writer asks for. A request for the source's own type normally gets the source pointer
 * itself, while other requests are converted into a buffer the adapter owns. Each conversion
 * starts afresh from the source and frees the earlier result of that type, so a pointer from a
 * previous call must not be kept.
 */
#include "calibration/luComputedAdapter.h"

#include <cmath>

namespace {

/// The adapter's level mapping onto 0..top: s -> clip(trunc(d + k * s)).
struct Levels {
    // With black 1000, white 3000 and top 255, k is 0.1275 and d is -127.5, so 2000 maps to 127.
    // Without options or with equal levels, values are only truncated and clipped.
    double k = 1.0, d = 0.0, top;

    Levels(const luImageOptions* o, double top_value) : top(top_value) {
        if (o && o->whiteLevel() != o->blackLevel()) {
            k = top / (o->whiteLevel() - o->blackLevel());
            d = -o->blackLevel() * k;
        }
    }
    double operator()(double s) const {
        const double v = std::trunc(d + k * s);
        return v < 0.0 ? 0.0 : (v > top ? top : v);
    }
};

template <class Out>
void from_mono(const std::uint32_t* src, Out* dst, std::size_t n, const Levels& map) {
    for (std::size_t i = 0; i < n; ++i) {
        // The bits are read as signed, so 0xFFFFFFFF counts as -1.
        const auto v = static_cast<Out>(map(double(static_cast<std::int32_t>(src[i]))));
        dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = v;
    }
}

} // namespace

luComputedAdapter::luComputedAdapter(luImageFile* file, std::uint32_t* mono)
    : luImageBodyAdapter(file), m_mono_src(mono) {}

luComputedAdapter::luComputedAdapter(luImageFile* file, unsigned char* rgb)
    : luImageBodyAdapter(file), m_rgb_src(rgb) {}

std::size_t luComputedAdapter::count() const {
    const int w = file()->xdim(), h = file()->ydim();
    return w > 0 && h > 0 ? std::size_t(w) * std::size_t(h) : 0;
}

std::uint32_t* luComputedAdapter::mono_buffer() {
    if (m_mono_src)
        return m_mono_src;
    const std::size_t n = count();
    if (!m_rgb_src || n == 0)
        return nullptr;
    m_mono.reset(new std::uint32_t[n]);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char* p = m_rgb_src + 3 * i;
        // Blue 10, green 20, red 30 gives 21.85, stored as 21.
        m_mono[i] = static_cast<std::uint32_t>(0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0]);
    }
    return m_mono.get();
}

unsigned short* luComputedAdapter::rgb16_buffer() {
    const std::size_t n = count();
    if (n == 0 || (!m_mono_src && !m_rgb_src))
        return nullptr;
    const Levels map(options(), 65535.0);
    m_rgb16.reset(new unsigned short[3 * n]);
    if (m_mono_src)
        from_mono(m_mono_src, m_rgb16.get(), n, map);
    else
        for (std::size_t i = 0; i < 3 * n; ++i)
            m_rgb16[i] = static_cast<unsigned short>(map(m_rgb_src[i]));
    return m_rgb16.get();
}

unsigned char* luComputedAdapter::rgb_buffer() {
    // Only a white level below the black one, which inverts the image, forces a conversion here.
    if (m_rgb_src && !(options() && options()->whiteLevel() < options()->blackLevel()))
        return m_rgb_src;
    const std::size_t n = count();
    if (n == 0)
        return nullptr;
    const Levels map(options(), 255.0);
    m_rgb.reset(new unsigned char[3 * n]);
    if (m_mono_src)
        from_mono(m_mono_src, m_rgb.get(), n, map);
    else
        for (std::size_t i = 0; i < 3 * n; ++i)
            m_rgb[i] = static_cast<unsigned char>(map(m_rgb_src[i]));
    return m_rgb.get();
}
