/*
 * Decodes uncompressed BMP data, including pixels with bit-field masks, from a stdio stream into
 * 8-bit blue, green, red samples, top row first. Reader goes through the stream in file order:
 * magic, header, masks, palette, pixels. The order matters, because Input can only move forward. A
 * failure returns an image that holds just a message. Probing makes the same checks on header and
 * sizes but stops before the pixels are read.
 */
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
    // The count starts at 0 while skip_to() seeks from the start of the file, so the stream must
    // stand at its first byte when it is handed over.
    explicit Input(std::FILE* file) : m_file(file) {}

    bool bytes(void* out, std::size_t n) {
        const std::size_t got = std::fread(out, 1, n, m_file);
        // A short read is counted too, which keeps the count in step with the stream.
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
        // An offset that lies before the bytes already consumed is refused, for example pixel data
        // said to begin inside the header.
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

// The 52 bytes after the magic: 12 of the file header and 40 of the info header. The reserved
// fields, planes and bits take 16 bits in the file and are widened here.
struct Header {
    std::uint32_t file_size, reserved1, reserved2, offset;
    std::uint32_t info_size, width, height, planes, bits, compression;
    std::uint32_t image_size, xres, yres, colours_used, colours_important;
};

bool read_header(Input& in, Header& h) {
    // The && chain fixes the order of the reads and stops at the first one that fails.
    return in.u32(h.file_size) && in.u16(h.reserved1) && in.u16(h.reserved2) && in.u32(h.offset) &&
           in.u32(h.info_size) && in.u32(h.width) && in.u32(h.height) && in.u16(h.planes) &&
           in.u16(h.bits) && in.u32(h.compression) && in.u32(h.image_size) && in.u32(h.xres) &&
           in.u32(h.yres) && in.u32(h.colours_used) && in.u32(h.colours_important);
}

// Gives 0 when the stream cannot seek; the bounds check in read_palette() then fails, as the
// palette's start is always beyond 0.
std::uint64_t stream_size(std::FILE* file) {
    const off_t here = ftello(file);
    if (here < 0 || fseeko(file, 0, SEEK_END) != 0)
        return 0;
    const off_t end = ftello(file);
    // Goes back to where it was, because the header is read from there.
    fseeko(file, here, SEEK_SET);
    return end < 0 ? 0 : std::uint64_t(end);
}

bool supported_depth(std::uint32_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

/// Blue, green, red of every palette index; indices past the file's palette are black.
using Palette = std::array<unsigned char, 256 * 3>;

constexpr std::uint32_t bi_rgb = 0, bi_bitfields = 3, bi_alphabitfields = 6;

/// One colour field of a 16- or 32-bit pixel, widened to 8 bits: fields
/// narrower than 8 bits repeat their bits (5-bit 31 becomes 255), wider
/// fields keep their top 8 bits.
class Field {
public:
    /// False for an empty or non-contiguous mask.
    bool set(std::uint32_t mask) {
        // Must come first: the bit-counting built-ins are undefined for 0.
        if (mask == 0)
            return false;
        m_shift = __builtin_ctz(mask);
        const std::uint32_t bits = mask >> m_shift;
        // Adding 1 to an unbroken run of ones clears them all: 0x1f & 0x20 is 0. A gap leaves bits
        // over: 0x1b & 0x1c is 0x18.
        if ((bits & (bits + 1)) != 0)
            return false;
        m_width = 32 - __builtin_clz(bits);
        m_mask = bits;
        // At most 7 bits get here, so v stays within the 128 entries of the table.
        if (m_width < 8)
            for (unsigned v = 0; v <= bits; ++v)
                m_table[v] = replicate(v);
        return true;
    }

    unsigned char operator()(std::uint32_t pixel) const {
        const std::uint32_t v = (pixel >> m_shift) & m_mask;
        // A 10-bit field drops its 2 lowest bits: 1023 >> 2 is 255.
        return m_width < 8 ? m_table[v] : static_cast<unsigned char>(v >> (m_width - 8));
    }

private:
    // Appends v until 8 bits or more are filled, then drops the surplus. The 5-bit value 16
    // becomes 528 after two rounds, 10 bits, and 528 >> 2 is 132.
    unsigned char replicate(unsigned v) const {
        unsigned out = 0;
        for (int filled = 0; filled < 8; filled += m_width)
            out = (out << m_width) | v;
        return static_cast<unsigned char>(out >> (((8 + m_width - 1) / m_width) * m_width - 8));
    }

    int m_shift = 0;
    int m_width = 8;
    std::uint32_t m_mask = 0xff;
    std::array<unsigned char, 128> m_table{};
};

/// The red, green and blue masks of a 16- or 32-bit pixel.
struct Masks {
    std::uint32_t red, green, blue;

    static Masks defaults(std::uint32_t bits) {
        if (bits == 16)
            return {0x7c00, 0x03e0, 0x001f};
        return {0x00ff0000, 0x0000ff00, 0x000000ff};
    }
    bool standard32() const { return red == 0x00ff0000 && green == 0x0000ff00 && blue == 0xff; }
};

/// Turns one stored row into blue, green, red samples.
class RowDecoder {
public:
    RowDecoder(int bits, int xdim, const Palette& palette, const Masks& masks)
        : m_bits(bits), m_xdim(xdim), m_palette(palette), m_standard32(masks.standard32()) {
        // The results can be ignored: valid_masks() has tested masks that came from the file, and
        // the defaults are unbroken runs.
        m_red.set(masks.red);
        m_green.set(masks.green);
        m_blue.set(masks.blue);
    }

    void decode(const unsigned char* src, unsigned char* dst) const {
        switch (m_bits) {
        case 24:
            std::memcpy(dst, src, std::size_t(m_xdim) * 3);
            break;
        case 32:
            // With the standard masks the bytes already lie as blue, green, red and one unused, so
            // three of the four are copied.
            if (m_standard32) {
                for (int x = 0; x < m_xdim; ++x, src += 4, dst += 3)
                    std::memcpy(dst, src, 3);
                break;
            }
            for (int x = 0; x < m_xdim; ++x, src += 4, dst += 3)
                put(std::uint32_t(src[0]) | (std::uint32_t(src[1]) << 8) |
                        (std::uint32_t(src[2]) << 16) | (std::uint32_t(src[3]) << 24),
                    dst);
            break;
        case 16:
            for (int x = 0; x < m_xdim; ++x, src += 2, dst += 3)
                put(src[0] | (std::uint32_t(src[1]) << 8), dst);
            break;
        default:
            decode_indexed(src, dst);
        }
    }

private:
    void decode_indexed(const unsigned char* src, unsigned char* dst) const {
        // Only depths 1, 4 and 8 arrive here, as unsupported() has refused the others, so the
        // division is exact.
        const int per_byte = 8 / m_bits;
        const unsigned mask = (1u << m_bits) - 1;
        for (int x = 0; x < m_xdim; ++x, dst += 3) {
            // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 is byte 1 with shift
            // 4, and x = 3 the same byte with shift 0.
            const int shift = 8 - m_bits * (x % per_byte + 1);
            const unsigned index = (src[x / per_byte] >> shift) & mask;
            std::memcpy(dst, &m_palette[index * 3], 3);
        }
    }

    void put(std::uint32_t pixel, unsigned char* dst) const {
        dst[0] = m_blue(pixel);
        dst[1] = m_green(pixel);
        dst[2] = m_red(pixel);
    }

    int m_bits;
    int m_xdim;
    // A reference, so the palette has to outlive the decoder; it belongs to the Reader that
    // creates the decoder.
    const Palette& m_palette;
    bool m_standard32;
    Field m_red, m_green, m_blue;
};

/// Bit fields are the masks of 16- and 32-bit pixels; other depths cannot have them.
bool has_bit_fields(std::uint32_t compression, std::uint32_t bits) {
    return (compression == bi_bitfields || compression == bi_alphabitfields) &&
           (bits == 16 || bits == 32);
}

class Reader {
public:
    explicit Reader(std::FILE* file) : m_in(file), m_size(stream_size(file)) {}

    /// With `pixels` false every check is made but nothing is decoded.
    luBmpImage read(bool pixels) {
        if (!check_magic())
            return fail("Not a valid BMP File");
        if (!read_header(m_in, m_h))
            return fail("Read Error!");
        // A shorter header does not contain all the fields just read.
        if (m_h.info_size < 40)
            return fail("Unsupported BMP header size: " + std::to_string(m_h.info_size) + " bytes");
        m_masks = Masks::defaults(m_h.bits);
        // The masks have to be read now, while the stream stands right behind the 40 bytes. Bit
        // fields at another depth fall through to the compression error.
        if (has_bit_fields(m_h.compression, m_h.bits)) {
            if (!read_masks())
                return fail("Read Error!");
            if (!valid_masks())
                return fail("Unsupported BMP bit fields");
        } else if (m_h.compression != bi_rgb) {
            return fail("This is a compressed file.");
        }
        // The depth has to be checked before read_palette(), which shifts by it.
        if (std::string why = unsupported(); !why.empty())
            return fail(why);
        if (std::string why = read_palette(); !why.empty())
            return fail(why);
        return read_pixels(pixels);
    }

private:
    bool check_magic() {
        char magic[2];
        return m_in.bytes(magic, 2) && magic[0] == 'B' && magic[1] == 'M';
    }

    /// The masks follow the 40 bytes of the info header: inside a V4 or V5
    /// header, or as three extra fields after a plain one.
    bool read_masks() {
        return m_in.u32(m_masks.red) && m_in.u32(m_masks.green) && m_in.u32(m_masks.blue);
    }

    bool valid_masks() const {
        Field f;
        return f.set(m_masks.red) && f.set(m_masks.green) && f.set(m_masks.blue);
    }

    luBmpImage fail(const std::string& message) {
        luBmpImage image;
        image.message = message;
        return image;
    }

    // The file's sizes are signed, and a negative height means that the top row comes first. The
    // 64-bit type lets rows() negate even -2147483648, which unsupported() then refuses as too
    // large.
    std::int64_t width() const { return std::int32_t(m_h.width); }
    std::int64_t height() const { return std::int32_t(m_h.height); }
    std::int64_t rows() const { return height() < 0 ? -height() : height(); }
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, rounded up to 16 bytes.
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
        std::uint64_t start = 14 + std::uint64_t(m_h.info_size);
        // After a plain header the masks lie outside info_size: three take 12 bytes, and a fourth
        // for alpha makes 16.
        if (m_h.info_size == 40 && has_bit_fields(m_h.compression, m_h.bits))
            start += m_h.compression == bi_alphabitfields ? 16 : 12;
        std::uint64_t entries = 0;
        // A count of 0 stands for a full palette, 16 entries at 4 bits. Deeper pixels hold their
        // colours directly, so a palette given with them is passed over.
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
            // Entries past 256 are read but not kept, since an index has at most 8 bits. The
            // fourth byte of an entry is dropped.
            if (i < 256)
                std::memcpy(&m_palette[i * 3], quad, 3);
        }
        return {};
    }

    luBmpImage read_pixels(bool pixels) {
        const std::uint64_t stored = row_bytes() * std::uint64_t(rows());
        // The offset is compared first, so that the subtraction cannot wrap. Checking the stored
        // size here refuses a truncated file before memory is allocated for it.
        if (m_h.offset > m_size || stored > m_size - m_h.offset || !m_in.skip_to(m_h.offset))
            return fail("Read Error");
        const int xdim = int(width()), ydim = int(rows());
        const std::size_t out_row = std::size_t(xdim) * 3;
        luBmpImage image;
        if (!pixels) {
            image.xdim = xdim;
            image.ydim = ydim;
            return image;
        }
        image.pixels.reset(lu_new_pixels<unsigned char>(out_row * ydim));
        // The nothrow form gives null instead of an exception, so a lack of memory is reported
        // through the message like other failures.
        std::unique_ptr<unsigned char[]> row(new (std::nothrow) unsigned char[row_bytes()]);
        if (!image.pixels || !row)
            return fail("Memory alloc Failed");
        const RowDecoder decoder(int(m_h.bits), xdim, m_palette, m_masks);
        for (int i = 0; i < ydim; ++i) {
            if (!m_in.bytes(row.get(), row_bytes()))
                return fail("Read Error");
            // With a positive height the bottom row is stored first: of 10 rows, row 0 in the file
            // goes to y = 9.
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
    Masks m_masks{};
};

} // namespace

luBmpImage lu_read_bmp(std::FILE* file) {
    return Reader(file).read(true);
}

// Gives the size without pixels, so an empty pixel pointer is no sign of failure here.
luBmpImage lu_probe_bmp(std::FILE* file) {
    return Reader(file).read(false);
}
