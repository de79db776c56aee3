#include "model/luWriters.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

/// Whole megabytes per write call instead of one row.
constexpr std::size_t write_buffer_bytes = std::size_t(1) << 20;

void put16(std::vector<unsigned char>& out, std::uint32_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void put32(std::vector<unsigned char>& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

/// File header and 40-byte info header of an uncompressed 24-bit bottom-up BMP.
std::vector<unsigned char> headers(int xdim, int ydim, std::uint64_t row_size) {
    std::vector<unsigned char> h = {'B', 'M'};
    put32(h, std::uint32_t(row_size * std::uint64_t(ydim) + 54));
    put16(h, 0);
    put16(h, 0);
    put32(h, 54);
    put32(h, 40);
    put32(h, std::uint32_t(xdim));
    put32(h, std::uint32_t(ydim));
    put16(h, 1);
    put16(h, 24);
    for (int i = 0; i < 6; ++i)
        put32(h, 0);
    return h;
}

/// Rows from the last buffer row up to the first, each padded with zeros.
bool write_rows(std::FILE* out, const unsigned char* bgr, int xdim, int ydim,
                std::size_t row_size) {
    std::vector<unsigned char> row(row_size, 0);
    const std::size_t used = std::size_t(xdim) * 3;
    for (int y = ydim - 1; y >= 0; --y) {
        const unsigned char* src = bgr + std::size_t(y) * used;
        std::copy(src, src + used, row.begin());
        if (std::fwrite(row.data(), 1, row_size, out) != row_size)
            return false;
    }
    return true;
}

} // namespace

bool lu_write_bmp(luImageBodyAdapter& adapter, const std::string& path) {
    const unsigned char* bgr = adapter.rgb_buffer();
    const int xdim = adapter.file()->xdim(), ydim = adapter.file()->ydim();
    if (!bgr || xdim < 1 || ydim < 1)
        return false;
    const std::size_t row_size = ((std::size_t(xdim) * 24 + 31) / 32) * 4;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    std::vector<char> buffer(write_buffer_bytes);
    std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
    const std::vector<unsigned char> h = headers(xdim, ydim, row_size);
    bool ok = std::fwrite(h.data(), 1, h.size(), out) == h.size() &&
              write_rows(out, bgr, xdim, ydim, row_size);
    ok = std::fclose(out) == 0 && ok;
    if (!ok)
        std::remove(path.c_str());
    return ok;
}
