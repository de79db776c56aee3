#include "calibration/luCalFrame.h"

bool luCalFrame::open(const std::string& path) {
    close();
    m_file.reset(luImageFile::open(path));
    return m_file != nullptr;
}

std::uint32_t* luCalFrame::mono() {
    if (!m_file)
        return nullptr;
    if (!m_mono) {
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
    return *this;
}

void luCalFrame::close() {
    m_mono = nullptr;
    m_adapter.reset();
    m_file.reset();
}

std::size_t luCalFrame::pixels() const {
    const int w = width(), h = height();
    return w > 0 && h > 0 ? std::size_t(w) * std::size_t(h) : 0;
}

bool lu_open_mono(luCalFrame& frame, const std::string& path) {
    if (frame.open(path) && frame.mono())
        return true;
    frame.close();
    return false;
}
