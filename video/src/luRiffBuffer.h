#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

/// Little-endian bytes of RIFF chunks, built in memory before they are written.
class luRiffBuffer {
public:
    void u8(std::uint8_t v) { m_bytes.push_back(v); }
    void u16(std::uint16_t v) {
        u8(v & 0xff);
        u8(v >> 8);
    }
    void u32(std::uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    }
    void u64(std::uint64_t v) {
        u32(static_cast<std::uint32_t>(v));
        u32(static_cast<std::uint32_t>(v >> 32));
    }
    void fourcc(std::string_view code) { bytes(code.data(), 4); }
    void bytes(const void* data, std::size_t n) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + n);
    }
    void zeros(std::size_t n) { m_bytes.resize(m_bytes.size() + n, 0); }

    /// Starts a chunk (or a LIST/RIFF when `kind` is given) whose size end() fills in.
    std::size_t begin(std::string_view id, std::string_view kind = {}) {
        fourcc(id);
        const std::size_t at = m_bytes.size();
        u32(0);
        if (!kind.empty())
            fourcc(kind);
        return at;
    }
    /// Closes the chunk begun at `at`: its size, then a pad byte to an even length.
    void end(std::size_t at) {
        const auto size = static_cast<std::uint32_t>(m_bytes.size() - at - 4);
        put32(at, size);
        if (size & 1)
            u8(0);
    }
    void put32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            m_bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }

    const std::uint8_t* data() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }

private:
    std::vector<std::uint8_t> m_bytes;
};
