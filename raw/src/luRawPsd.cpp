/*
 * Writes interleaved blue, green, red samples as an uncompressed planar PSD: a fixed header, then
 * the whole red, green and blue planes. Each row is turned into big-endian bytes and gathered in a
 * block writer, which passes blocks of about 1 MiB to the atomic file. Only after the last flush
 * succeeds is the file committed.
 */
#include "lucam/luRawFile.h"
#include "lucommon/luAtomicFile.h"

#include <cerrno>
#include <cstdint>
#include <vector>

namespace {

// PSD stores the high byte first whatever the host's order: 0x1234 becomes 0x12, 0x34.
void put16(std::vector<unsigned char>& out, unsigned v) {
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}

void put32(std::vector<unsigned char>& out, std::uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xffff);
}

// Gives 40 bytes: the 26-byte file header with height before width, three zero lengths for the
// empty colour mode, resource and layer sections, and compression 0 for raw samples.
std::vector<unsigned char> psd_header(int xdim, int ydim) {
    std::vector<unsigned char> h{'8', 'B', 'P', 'S'};
    put16(h, 1);
    h.insert(h.end(), 6, 0);
    put16(h, 3);
    put32(h, std::uint32_t(ydim));
    put32(h, std::uint32_t(xdim));
    put16(h, 16);
    put16(h, 3);
    put32(h, 0);
    put32(h, 0);
    put32(h, 0);
    put16(h, 0);
    return h;
}

/// Output gathered into large blocks before it is written.
class BlockWriter {
public:
    explicit BlockWriter(luAtomicFile& file) : m_file(file) { m_block.reserve(block_size); }
    // The result of flush() is dropped here, so the caller's loops ask file.error() instead.
    void put(const unsigned char* data, std::size_t size) {
        m_block.insert(m_block.end(), data, data + size);
        if (m_block.size() >= block_size)
            flush();
    }
    bool flush() {
        const bool ok = m_file.write_all(m_block.data(), m_block.size());
        m_block.clear();
        return ok;
    }

private:
    static constexpr std::size_t block_size = std::size_t(1) << 20;
    luAtomicFile& m_file;
    std::vector<unsigned char> m_block;
};

} // namespace

// The file is written beside its final name and renamed into place when
// whole: a full disk or an interrupted save leaves any older file as it was.
// On failure errno says why.
bool luRawFile::saveToPsd(const std::string& path, unsigned short* pixels, int xdim, int ydim) {
    if (!pixels || xdim < 1 || ydim < 1) {
        errno = EINVAL;
        return false;
    }
    luAtomicFile file(path);
    if (file.fd() < 0) {
        errno = file.error();
        return false;
    }
    BlockWriter out(file);
    const auto header = psd_header(xdim, ydim);
    out.put(header.data(), header.size());
    // Widened before multiplying, since 50000 x 50000 would overflow an int.
    const std::size_t n = std::size_t(xdim) * std::size_t(ydim);
    std::vector<unsigned char> row(std::size_t(xdim) * 2);
    for (int channel = 2; channel >= 0 && file.error() == 0; --channel) {
        for (std::size_t start = 0; start < n && file.error() == 0; start += std::size_t(xdim)) {
            for (int x = 0; x < xdim; ++x) {
                // With xdim 4, the red sample of row 1, column 2 is at (4 + 2) * 3 + 2 = 20.
                const unsigned v = pixels[(start + x) * 3 + channel];
                row[2 * x] = static_cast<unsigned char>(v >> 8);
                row[2 * x + 1] = static_cast<unsigned char>(v);
            }
            out.put(row.data(), row.size());
        }
    }
    return out.flush() && file.commit();
}

void luRawFile::remove_unfinished_files() {
    lu_remove_unfinished_files();
}
