#include "lucore/luImageFileProxy.h"
#include "lucore/luImageBodyAdapter.h"

#include <algorithm>

void luImageBodyProxy::set_image(const std::uint32_t* src, int xdim, int ydim) {
    const std::size_t n = std::size_t(std::max(xdim, 0)) * std::size_t(std::max(ydim, 0));
    m_data.reset(new std::uint32_t[n]);
    std::copy(src, src + n, m_data.get());
    m_xdim = xdim;
    m_ydim = ydim;
}

void luImageBodyProxy::set_image(const unsigned short* src, int xdim, int ydim) {
    const std::size_t n = std::size_t(std::max(xdim, 0)) * std::size_t(std::max(ydim, 0));
    m_data.reset(new std::uint32_t[n]);
    std::copy(src, src + n, m_data.get());
    m_xdim = xdim;
    m_ydim = ydim;
}

void luImageBodyProxy::adopt_image(std::unique_ptr<std::uint32_t[]> data, int xdim, int ydim) {
    m_data = std::move(data);
    m_xdim = m_data ? xdim : -1;
    m_ydim = m_data ? ydim : -1;
}

double luImageFileProxy::exposure() { return lu_fits_exposure(m_header); }

bool luImageFileProxy::save(const std::string& path, luImageOptions* options) {
    luImageBodyAdapter adapter(this);
    adapter.set_options(options);
    return adapter.save(path);
}
