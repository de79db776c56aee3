#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace lufits {

/// Largest size that compressed data may expand to: deflate cannot exceed
/// about 1032:1, so more than that is a corrupt or hostile file.
inline std::uint64_t expansion_limit(std::uint64_t compressed_bytes) {
    constexpr std::uint64_t floor = 64ull << 20;
    return std::max(compressed_bytes * 1100, floor);
}

/// Grows a malloc'ed buffer to at least `need` bytes, doubling, up to `limit`.
inline bool grow(void*& buffer, std::size_t& capacity, std::size_t need, std::uint64_t limit) {
    if (need <= capacity)
        return true;
    if (need > limit)
        return false;
    std::size_t size = std::max<std::size_t>(capacity * 2, need);
    size = std::size_t(std::min<std::uint64_t>(size, limit));
    void* p = std::realloc(buffer, size);
    if (!p)
        return false;
    buffer = p;
    capacity = size;
    return true;
}

} // namespace lufits
