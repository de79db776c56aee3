/*
 * Turns the adapter's blue, green, red buffer into a BMP file. lu_write_bmp checks the buffer and
 * size, builds the headers in memory, then sends them and the padded rows to a luAtomicFile. A
 * failed write returns before commit, which comes last.
 */
#include "model/luAtomicFile.h"
#include "model/luWriters.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

/// Whole megabytes per write call instead of one row.
constexpr std::size_t write_buffer_bytes = std::size_t(1) << 20;

// Low byte first whatever the host's byte order; put32 builds on it, so 0x01020304 goes out as 04
// 03 02 01.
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
    // A positive height means bottom-up rows, which is why write_rows starts at the last one.
    put32(h, std::uint32_t(ydim));
    put16(h, 1);
    put16(h, 24);
    for (int i = 0; i < 6; ++i)
        put32(h, 0);
    return h;
}

/// Rows from the last buffer row up to the first, each padded with zeros,
/// gathered into writes of about a megabyte.
bool write_rows(luAtomicFile& out, const unsigned char* bgr, int xdim, int ydim,
                std::size_t row_size) {
    // At least one row, even when a single row is longer than the buffer.
    const std::size_t rows_per_write = std::max<std::size_t>(1, write_buffer_bytes / row_size);
    // The zeros are the padding: each copy covers just the first `used` bytes of a row's slot, so
    // the rest stays zero when the chunk is reused.
    std::vector<unsigned char> chunk(rows_per_write * row_size, 0);
    const std::size_t used = std::size_t(xdim) * 3;
    std::size_t filled = 0;
    for (int y = ydim - 1; y >= 0; --y) {
        const unsigned char* src = bgr + std::size_t(y) * used;
        std::copy(src, src + used, chunk.begin() + std::ptrdiff_t(filled * row_size));
        // The test for y == 0 flushes a last chunk that is not full.
        if (++filled == rows_per_write || y == 0) {
            if (!out.write(chunk.data(), filled * row_size))
                return false;
            filled = 0;
        }
    }
    return true;
}

} // namespace

bool lu_write_bmp(luImageBodyAdapter& adapter, const std::string& path) {
    const unsigned char* bgr = adapter.rgb_buffer();
    const int xdim = adapter.file()->xdim(), ydim = adapter.file()->ydim();
    if (!bgr || xdim < 1 || ydim < 1)
        return false;
    // Rounds up to a multiple of 4 bytes: 5 pixels need 15 bytes, and (120 + 31) / 32 * 4 gives
    // 16.
    const std::size_t row_size = ((std::size_t(xdim) * 24 + 31) / 32) * 4;
    luAtomicFile out(path);
    if (!out.open())
        return false;
    const std::vector<unsigned char> h = headers(xdim, ydim, row_size);
    return out.write(h.data(), h.size()) && write_rows(out, bgr, xdim, ydim, row_size) &&
           out.commit();
}
