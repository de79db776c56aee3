/*
 * Reads a FITS file in two stages: the constructor opens it and copies the header, and body()
 * loads the pixels when they are first asked for. Sizes come from the body once it has them and
 * from the header until then.
 */
#include "lucore/luImageFileFits.h"
#include "lucore/luImageBodyAdapter.h"
#include "lufits/luFitsFile.h"

luImageFileFits::luImageFileFits(const std::string& path)
    : m_path(path), m_fits(std::make_unique<luFitsFile>()) {
    const bool opened = m_fits->open(m_path, true);
    copy_into_header();
    // Set after the copy, so that copy_into_header() cannot replace the -1 that marks a file that
    // did not open.
    if (!opened)
        m_header.set_dims(-1, -1);
}

luImageFileFits::~luImageFileFits() = default;

void luImageFileFits::copy_into_header() {
    m_header.copy_from(*m_fits);
}

luImageHeader* luImageFileFits::header() {
    if (m_header.size() > 0 || m_fits->is_open())
        return &m_header;
    if (m_fits->open(m_path, true))
        copy_into_header();
    return &m_header;
}

luImageBody* luImageFileFits::body() {
    if (m_body.has_data())
        return &m_body;
    if (!m_fits->is_open()) {
        if (!m_fits->open(m_path, true))
            return &m_body;
        // Cleared first, so that nothing of an earlier copy stays among the new cards.
        m_header.clear();
        copy_into_header();
    }
    m_body.load();
    return &m_body;
}

std::unique_ptr<std::uint16_t[]> luImageFileFits::mono_unsigned16() {
    return m_body.unsigned16();
}

int luImageFileFits::xdim() {
    const int w = m_body.xdim();
    return w >= 0 ? w : m_header.xdim();
}

int luImageFileFits::ydim() {
    const int h = m_body.ydim();
    return h >= 0 ? h : m_header.ydim();
}

double luImageFileFits::exposure() {
    return lu_fits_exposure(m_header);
}

void luImageFileFits::set_gamma(double g) {
    // Called for its effect: the pixels must be loaded before a gamma can act on them.
    body();
    m_body.set_gamma(g);
}

void luImageFileFits::set_scale(double s) {
    body();
    m_body.set_scale(s);
}

bool luImageFileFits::save(const std::string& path, luImageOptions* options) {
    luImageBodyAdapter adapter(this);
    adapter.set_options(options);
    return adapter.save(path);
}
