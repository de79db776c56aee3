/*
 * Presents pixels held in memory as an image file, either copied in by set_image() or taken over
 * by adopt_image(). lu_levelled_grey() fills such a proxy with another file's grey values,
 * stretched between a black and a white level to 0..65535.
 */
#include "lucore/luImageFileProxy.h"
#include "lucore/luImageBodyAdapter.h"

#include <algorithm>
#include <cmath>
#include <vector>

void luImageBodyProxy::set_image(const std::uint32_t* src, int xdim, int ydim) {
    // Negative sizes count as 0, and the product is formed in size_t so that large images do not
    // overflow int. The source must hold that many values.
    const std::size_t n = std::size_t(std::max(xdim, 0)) * std::size_t(std::max(ydim, 0));
    m_data.reset(new std::uint32_t[n]);
    std::copy(src, src + n, m_data.get());
    m_xdim = xdim;
    m_ydim = ydim;
}

void luImageBodyProxy::set_image(const unsigned short* src, int xdim, int ydim) {
    const std::size_t n = std::size_t(std::max(xdim, 0)) * std::size_t(std::max(ydim, 0));
    m_data.reset(new std::uint32_t[n]);
    // Widens each 16-bit value to the 32 bits the proxy stores.
    std::copy(src, src + n, m_data.get());
    m_xdim = xdim;
    m_ydim = ydim;
}

void luImageBodyProxy::adopt_image(std::unique_ptr<std::uint32_t[]> data, int xdim, int ydim) {
    m_data = std::move(data);
    // Tests the member, since the parameter is empty after the move. Null data gives both sizes as
    // -1.
    m_xdim = m_data ? xdim : -1;
    m_ydim = m_data ? ydim : -1;
}

double luImageFileProxy::exposure() {
    return lu_fits_exposure(m_header);
}

bool luImageFileProxy::save(const std::string& path, luImageOptions* options) {
    luImageBodyAdapter adapter(this);
    adapter.set_options(options);
    return adapter.save(path);
}

// With black 1000 and white 5000 the factor is 65535 / 4000 = 16.38375, so 3000 becomes 32767 and
// 900 is clamped to 0. If white is not above black, values are only clamped. On false, `out` is
// unchanged.
bool lu_levelled_grey(luImageFile& file, double black, double white, luImageFileProxy& out) {
    luImageBodyAdapter adapter(&file);
    const std::uint32_t* grey = adapter.mono_buffer();
    const int w = file.xdim(), h = file.ydim();
    if (!grey || w < 1 || h < 1)
        return false;
    // Signed samples sit in the unsigned buffer as bit patterns: -5 reads as 4294967291 until it
    // is cast back to int32.
    const bool is_signed = file.body()->imageBufferMonochrome() && file.body()->is_signed();
    const double factor = white > black ? 65535.0 / (white - black) : 1.0;
    const double offset = white > black ? black : 0.0;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    auto map = [&](double s) {
        return std::uint32_t(std::clamp(std::trunc((s - offset) * factor), 0.0, 65535.0));
    };
    std::unique_ptr<std::uint32_t[]> mapped(new std::uint32_t[n]);
    // Large unsigned images look their 16-bit values up in a table of the
    // same mapping; anything else is mapped value by value.
    constexpr std::size_t table_size = 65536;
    // The table costs 65536 mappings, so it is built only above 262144 pixels. Signed images stay
    // out, as their negative values would be huge indexes.
    if (!is_signed && n > 4 * table_size) {
        std::vector<std::uint32_t> table(table_size);
        for (std::size_t v = 0; v < table_size; ++v)
            table[v] = map(double(v));
        for (std::size_t i = 0; i < n; ++i)
            mapped[i] = grey[i] < table_size ? table[grey[i]] : map(double(grey[i]));
    } else {
        for (std::size_t i = 0; i < n; ++i)
            mapped[i] = map(is_signed ? double(std::int32_t(grey[i])) : double(grey[i]));
    }
    out.header()->copy_header(file.header());
    out.proxy_body()->adopt_image(std::move(mapped), w, h);
    return true;
}
