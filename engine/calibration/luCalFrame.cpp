/*
 * Holds one open image and at most one decoded form of its pixels, read on first request and then
 * reused. mono() discards 16-bit pixels before loading 32-bit ones, and mono16() gives null once
 * 32-bit ones are held.
 */
#include "calibration/luCalFrame.h"

#include "lucore/luImageFileFits.h"

bool luCalFrame::open(const std::string& path) {
    close();
    m_file.reset(luImageFile::open(path));
    return m_file != nullptr;
}

std::uint32_t* luCalFrame::mono() {
    if (!m_file)
        return nullptr;
    if (!m_mono) {
        // A pointer from mono16() is dead from here on, even if the 32-bit read then fails.
        m_mono16.reset();
        m_adapter = std::make_unique<luImageBodyAdapter>(m_file.get());
        m_mono = m_adapter->mono_buffer();
    }
    return m_mono;
}

luCalFrame& luCalFrame::operator=(luCalFrame&& other) noexcept {
    if (this == &other)
        return *this;
    close();
    m_file = std::move(other.m_file);
    m_adapter = std::move(other.m_adapter);
    m_mono = other.m_mono;
    other.m_mono = nullptr;
    m_mono16 = std::move(other.m_mono16);
    return *this;
}

const std::uint16_t* luCalFrame::mono16() {
    if (!m_mono16 && !m_mono)
        if (auto* fits = dynamic_cast<luImageFileFits*>(m_file.get()))
            m_mono16 = fits->mono_unsigned16();
    return m_mono16.get();
}

void luCalFrame::close() {
    m_mono16.reset();
    m_mono = nullptr;
    // The adapter was built on the file's raw pointer, so it goes first.
    m_adapter.reset();
    m_file.reset();
}

std::size_t luCalFrame::pixels() const {
    // Needs an open file, since width() and height() dereference it.
    const int w = width(), h = height();
    // Widened before multiplying: 50000 x 50000 overflows a 32-bit int.
    return w > 0 && h > 0 ? std::size_t(w) * std::size_t(h) : 0;
}

bool lu_open_mono(luCalFrame& frame, const std::string& path) {
    if (frame.open(path) && frame.mono())
        return true;
    frame.close();
    return false;
}

bool lu_open_mono16(luCalFrame& frame, const std::string& path) {
    if (frame.open(path) && (frame.mono16() || frame.mono()))
        return true;
    frame.close();
    return false;
}
