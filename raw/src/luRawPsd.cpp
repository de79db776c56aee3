#include "lucam/luRawFile.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

void put16(std::vector<unsigned char>& out, unsigned v) {
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}

void put32(std::vector<unsigned char>& out, std::uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xffff);
}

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

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

// Write errors are checked: a full disk gives false instead of a silently
// truncated file.
bool luRawFile::saveToPsd(const std::string& path, unsigned short* pixels, int xdim, int ydim) {
    if (!pixels || xdim < 1 || ydim < 1)
        return false;
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
    if (!f)
        return false;
    const auto header = psd_header(xdim, ydim);
    bool ok = std::fwrite(header.data(), 1, header.size(), f.get()) == header.size();
    const std::size_t n = std::size_t(xdim) * std::size_t(ydim);
    std::vector<unsigned char> row(std::size_t(xdim) * 2);
    for (int channel = 2; ok && channel >= 0; --channel) {
        for (std::size_t start = 0; ok && start < n; start += std::size_t(xdim)) {
            for (int x = 0; x < xdim; ++x) {
                const unsigned v = pixels[(start + x) * 3 + channel];
                row[2 * x] = static_cast<unsigned char>(v >> 8);
                row[2 * x + 1] = static_cast<unsigned char>(v);
            }
            ok = std::fwrite(row.data(), 1, row.size(), f.get()) == row.size();
        }
    }
    return std::fclose(f.release()) == 0 && ok;
}
