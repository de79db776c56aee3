#include "formats/raster/luBmpReader.h"
#include "formats/raster/luPixelAlloc.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

/// Little-endian fields from a stdio stream, counting the bytes consumed.
class Input {
public:
    explicit Input(std::FILE* file) : m_file(file) {}

    bool bytes(void* out, std::size_t n) {
        const std::size_t got = std::fread(out, 1, n, m_file);
        m_count += got;
        return got == n;
    }
    bool u16(std::uint32_t& v) {
        unsigned char b[2];
        if (!bytes(b, 2))
            return false;
        v = b[0] | (std::uint32_t(b[1]) << 8);
        return true;
    }
    bool u32(std::uint32_t& v) {
        unsigned char b[4];
        if (!bytes(b, 4))
            return false;
        v = b[0] | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
            (std::uint32_t(b[3]) << 24);
        return true;
    }
    /// Moves forward to byte `offset` of the stream (never backwards).
    bool skip_to(std::uint64_t offset) {
        if (offset < m_count || fseeko(m_file, off_t(offset), SEEK_SET) != 0)
            return false;
        m_count = offset;
        return true;
    }
    std::uint64_t count() const { return m_count; }

private:
    std::FILE* m_file;
    std::uint64_t m_count = 0;
};

struct Header {
    std::uint32_t file_size, reserved1, reserved2, offset;
    std::uint32_t info_size, width, height, planes, bits, compression;
    std::uint32_t image_size, xres, yres, colours_used, colours_important;
};

bool read_header(Input& in, Header& h) {
    return in.u32(h.file_size) && in.u16(h.reserved1) && in.u16(h.reserved2) && in.u32(h.offset) &&
           in.u32(h.info_size) && in.u32(h.width) && in.u32(h.height) && in.u16(h.planes) &&
           in.u16(h.bits) && in.u32(h.compression) && in.u32(h.image_size) && in.u32(h.xres) &&
           in.u32(h.yres) && in.u32(h.colours_used) && in.u32(h.colours_important);
}

std::uint64_t stream_size(std::FILE* file) {
    const off_t here = ftello(file);
    if (here < 0 || fseeko(file, 0, SEEK_END) != 0)
        return 0;
    const off_t end = ftello(file);
    fseeko(file, here, SEEK_SET);
    return end < 0 ? 0 : std::uint64_t(end);
}

bool supported_depth(std::uint32_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

/// Blue, green, red of every palette index; indices past the file's palette are black.
using Palette = std::array<unsigned char, 256 * 3>;

/// Turns one stored row into blue, green, red samples.
class RowDecoder {
public:
    RowDecoder(int bits, int xdim, const Palette& palette)
        : m_bits(bits), m_xdim(xdim), m_palette(palette) {}

    void decode(const unsigned char* src, unsigned char* dst) const {
        switch (m_bits) {
        case 24:
            std::memcpy(dst, src, std::size_t(m_xdim) * 3);
            break;
        case 32:
            for (int x = 0; x < m_xdim; ++x, src += 4, dst += 3)
                std::memcpy(dst, src, 3);
            break;
        case 16:
            for (int x = 0; x < m_xdim; ++x, src += 2, dst += 3) {
                const unsigned v = src[0] | (unsigned(src[1]) << 8);
                dst[0] = static_cast<unsigned char>((v & 31) << 3);
                dst[1] = static_cast<unsigned char>(((v >> 5) & 31) << 3);
                dst[2] = static_cast<unsigned char>(((v >> 10) & 31) << 3);
            }
            break;
        default:
            decode_indexed(src, dst);
        }
    }

private:
    void decode_indexed(const unsigned char* src, unsigned char* dst) const {
        const int per_byte = 8 / m_bits;
        const unsigned mask = (1u << m_bits) - 1;
        for (int x = 0; x < m_xdim; ++x, dst += 3) {
            const int shift = 8 - m_bits * (x % per_byte + 1);
            const unsigned index = (src[x / per_byte] >> shift) & mask;
            std::memcpy(dst, &m_palette[index * 3], 3);
        }
    }

    int m_bits;
    int m_xdim;
    const Palette& m_palette;
};

class Reader {
public:
    explicit Reader(std::FILE* file) : m_in(file), m_size(stream_size(file)) {}

    luBmpImage read() {
        if (!check_magic())
            return fail("Not a valid BMP File");
        if (!read_header(m_in, m_h))
            return fail("Read Error!");
        if (m_h.info_size < 40)
            return fail("Unsupported BMP header size: " + std::to_string(m_h.info_size) + " bytes");
        if (m_h.compression != 0)
            return fail("This is a compressed file.");
        if (std::string why = unsupported(); !why.empty())
            return fail(why);
        if (std::string why = read_palette(); !why.empty())
            return fail(why);
        return read_pixels();
    }

private:
    bool check_magic() {
        char magic[2];
        return m_in.bytes(magic, 2) && magic[0] == 'B' && magic[1] == 'M';
    }

    luBmpImage fail(const std::string& message) {
        luBmpImage image;
        image.message = message;
        return image;
    }

    std::int64_t width() const { return std::int32_t(m_h.width); }
    std::int64_t height() const { return std::int32_t(m_h.height); }
    std::int64_t rows() const { return height() < 0 ? -height() : height(); }
    std::uint64_t row_bytes() const { return ((std::uint64_t(width()) * m_h.bits + 31) / 32) * 4; }

    std::string unsupported() const {
        if (!supported_depth(m_h.bits))
            return "Unsupported BMP depth: " + std::to_string(m_h.bits) + " bits per pixel";
        if (width() < 1 || height() == 0 || rows() > INT32_MAX)
            return "Invalid BMP size: " + std::to_string(width()) + " x " +
                   std::to_string(height());
        return {};
    }

    /// The palette follows the info header, whatever its size; it must end
    /// before the pixel data.
    std::string read_palette() {
        const std::uint64_t start = 14 + std::uint64_t(m_h.info_size);
        std::uint64_t entries = 0;
        if (m_h.bits <= 8)
            entries = m_h.colours_used ? m_h.colours_used : (1u << m_h.bits);
        const std::uint64_t end = start + 4 * entries;
        if (end > m_h.offset)
            return "Corrupt palette";
        if (end > m_size || !m_in.skip_to(start))
            return "Read Error!";
        for (std::uint64_t i = 0; i < entries; ++i) {
            unsigned char quad[4];
            if (!m_in.bytes(quad, 4))
                return "Read Error!";
            if (i < 256)
                std::memcpy(&m_palette[i * 3], quad, 3);
        }
        return {};
    }

    luBmpImage read_pixels() {
        const std::uint64_t stored = row_bytes() * std::uint64_t(rows());
        if (m_h.offset > m_size || stored > m_size - m_h.offset || !m_in.skip_to(m_h.offset))
            return fail("Read Error");
        const int xdim = int(width()), ydim = int(rows());
        const std::size_t out_row = std::size_t(xdim) * 3;
        luBmpImage image;
        image.pixels.reset(lu_new_pixels<unsigned char>(out_row * ydim));
        std::unique_ptr<unsigned char[]> row(new (std::nothrow) unsigned char[row_bytes()]);
        if (!image.pixels || !row)
            return fail("Memory alloc Failed");
        const RowDecoder decoder(int(m_h.bits), xdim, m_palette);
        for (int i = 0; i < ydim; ++i) {
            if (!m_in.bytes(row.get(), row_bytes()))
                return fail("Read Error");
            const int y = height() < 0 ? i : ydim - 1 - i;
            decoder.decode(row.get(), image.pixels.get() + std::size_t(y) * out_row);
        }
        image.xdim = xdim;
        image.ydim = ydim;
        return image;
    }

    Input m_in;
    std::uint64_t m_size;
    Header m_h{};
    Palette m_palette{};
};

} // namespace

luBmpImage lu_read_bmp(std::FILE* file) {
    return Reader(file).read();
}
