/*
 * Walks the compressed bytes of a tile the way a decoder would, keeping track of position and bit
 * counts but not of pixel values. The three public checks are independent and keep nothing between
 * calls. The RICE check holds its bit buffer in local variables, and the PLIO check steps through
 * words. The HCOMPRESS check passes one BitInput through four Quadrant objects in turn, so each
 * starts at the bit where the one before stopped, and the pixels they mark give the number of sign
 * bits that must follow.
 */
#include "luFitsStreams.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace lufits {

namespace {

/// Number of significant bits of a byte that is not 0.
int bit_length(std::uint32_t byte) {
    // __builtin_clz is undefined for 0. For 0x13 it counts 27 leading zeros, which gives 5.
    return 32 - __builtin_clz(byte);
}

} // namespace

bool rice_stream_fits(const unsigned char* data, std::size_t size, std::uint64_t pixels, int block,
                      int bytepix) {
    // `start` is the size of the first value, stored uncoded ahead of the blocks. Two-byte pixels
    // give start 2, block codes of 4 bits, 14 as the code for uncoded values, and bbits 16, the
    // width of such a value.
    const int start = bytepix == 1 ? 1 : bytepix == 2 ? 2 : 4;
    const int fsbits = start == 1 ? 3 : start == 2 ? 4 : 5;
    const int fsmax = start == 1 ? 6 : start == 2 ? 14 : 25;
    const int bbits = 1 << fsbits;
    if (block < 1)
        return false;
    std::size_t at = std::size_t(start);
    auto next = [&](std::uint32_t& byte) {
        // Also catches a stream shorter than the uncoded first value, as `at` begins behind it.
        if (at >= size)
            return false;
        byte = data[at++];
        return true;
    };
    // Refills the bit buffer b until it holds nbits >= 0 unread bits.
    auto refill = [&](std::uint32_t& b, int& nbits) {
        std::uint32_t byte = 0;
        while (nbits < 0) {
            if (!next(byte))
                return false;
            b = (b << 8) | byte;
            nbits += 8;
        }
        return true;
    };
    std::uint32_t b = 0;
    if (!next(b))
        return false;
    int nbits = 8;
    for (std::uint64_t i = 0; i < pixels;) {
        // nbits may go negative here, which tells refill how many bits are missing. With 2 bits
        // left and a 4-bit code it becomes -2, and one more byte makes it 6, the bits left after
        // the code.
        nbits -= fsbits;
        if (!refill(b, nbits))
            return false;
        const int fs = int(b >> nbits) - 1;
        b &= (1u << nbits) - 1;
        // The last block may be short: 70 pixels in blocks of 32 end at 32, 64 and 70.
        const std::uint64_t end = std::min(i + std::uint64_t(block), pixels);
        // A code of 0 stands for a block of equal values, which takes no further bits.
        if (fs < 0) {
            i = end;
        } else if (fs == fsmax) {
            // Each value takes bbits bits, so nbits is the same after it as before. With bbits 16
            // and nbits 3, the 3 bits left, one whole byte (k = 5) and the top 5 bits of another
            // make 16, and 3 bits stay unread.
            for (; i < end; ++i) {
                for (int k = bbits - nbits - 8; k >= 0; k -= 8)
                    if (!next(b))
                        return false;
                if (nbits > 0) {
                    if (!next(b))
                        return false;
                    b &= (1u << nbits) - 1;
                } else {
                    b = 0;
                }
            }
        } else {
            for (; i < end; ++i) {
                // b holds nothing but unread bits, so 0 means that the run of zero bits goes on
                // into the next byte.
                while (b == 0) {
                    nbits += 8;
                    if (!next(b))
                        return false;
                }
                // The highest set bit ends the run and is removed, then fs low bits follow. From b
                // = 0x16 that leaves 0x06 with 4 bits; fs = 2 leaves 2 bits, and b becomes 2.
                nbits = bit_length(b) - 1;
                b ^= 1u << nbits;
                nbits -= fs;
                if (!refill(b, nbits))
                    return false;
                b &= (1u << nbits) - 1;
            }
        }
    }
    // Bytes left over after the last pixel are accepted.
    return true;
}

namespace {

/// The HCOMPRESS bit input: whole bytes first, then bits, most significant
/// first, a byte fetched only when the bits asked for need it.
class BitInput {
public:
    BitInput(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}

    // Ignores bits still waiting in the buffer, so it belongs before the first call of bits.
    bool bytes(std::size_t n, std::int64_t& value) {
        if (n > m_size - m_at)
            return false;
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i)
            v = (v << 8) | m_data[m_at++];
        // Four-byte values are signed, so FF FF FF FF becomes -1; the other lengths are taken as
        // unsigned.
        value = n == 4 ? std::int64_t(std::int32_t(std::uint32_t(v))) : std::int64_t(v);
        return true;
    }
    // Fetches at most one byte, which is enough for n up to 8; callers ask for 1, 3 or 4. With 1
    // bit left and 3 wanted, one byte is added and 6 bits remain. Older bits stay higher up in
    // m_buffer until the mask drops them.
    bool bits(int n, int& value) {
        if (m_left < n) {
            if (m_at >= m_size)
                return false;
            m_buffer = (m_buffer << 8) | m_data[m_at++];
            m_left += 8;
        }
        m_left -= n;
        value = int((m_buffer >> m_left) & ((1u << n) - 1));
        return true;
    }
    /// Drops the unread bits of the current byte.
    void restart() { m_left = 0; }
    std::size_t unread_bytes() const { return m_size - m_at; }

private:
    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
    std::uint32_t m_buffer = 0;
    int m_left = 0;
};

/// One 4-bit quadtree code in the fixed Huffman code of HCOMPRESS.
bool huffman(BitInput& in, unsigned char& value) {
    // Codes grow from 3 to 6 bits, and the ranges tested keep the table indexes within 0 to 4. The
    // bits 1001 give c = 4, then 9, so four[1] = 5. Five ones need a sixth bit: 0 means an empty
    // block, 1 means 14.
    int c = 0, bit = 0;
    if (!in.bits(3, c))
        return false;
    if (c < 4) {
        value = static_cast<unsigned char>(1 << c);
        return true;
    }
    if (!in.bits(1, bit))
        return false;
    c = (c << 1) | bit;
    static const unsigned char four[] = {3, 5, 10, 12, 15};
    if (c < 13) {
        value = four[c - 8];
        return true;
    }
    if (!in.bits(1, bit))
        return false;
    c = (c << 1) | bit;
    static const unsigned char five[] = {6, 7, 9, 11, 13};
    if (c < 31) {
        value = five[c - 26];
        return true;
    }
    if (!in.bits(1, bit))
        return false;
    value = c == 31 && bit == 0 ? 0 : 14;
    return true;
}

/// Bit of a 4-bit code for the pixel (di, dj) of its 2 x 2 block.
int code_bit(unsigned char code, int di, int dj) {
    // Pixel (0, 0) is the highest bit and (1, 1) the lowest, so code 8 marks (0, 0) alone.
    return (code >> (3 - 2 * di - dj)) & 1;
}

/// A quadrant of nx x ny pixels (ny fastest) whose bit planes are decoded;
/// `set` marks the pixels that receive any bit.
class Quadrant {
public:
    Quadrant(int nx, int ny) : m_nx(nx), m_ny(ny), m_set(std::size_t(nx) * std::size_t(ny)) {}

    bool decode(BitInput& in, int planes) {
        // Each plane starts with its own 4-bit format: 0 for plain codes, 15 for a quadtree. Other
        // values are refused.
        for (int plane = 0; plane < planes; ++plane) {
            int format = 0;
            if (!in.bits(4, format))
                return false;
            if (format == 0 ? !read_direct(in) : format != 15 || !read_quadtree(in))
                return false;
        }
        return true;
    }
    std::size_t count_set() const { return std::size_t(std::count(m_set.begin(), m_set.end(), 1)); }

private:
    // Rounded up, since an odd last row still needs a code: 5 pixels take 3.
    int half_x() const { return (m_nx + 1) / 2; }
    int half_y() const { return (m_ny + 1) / 2; }

    bool read_direct(BitInput& in) {
        std::vector<unsigned char> codes(std::size_t(half_x()) * std::size_t(half_y()));
        for (auto& c : codes) {
            int v = 0;
            if (!in.bits(4, v))
                return false;
            c = static_cast<unsigned char>(v);
        }
        insert(codes);
        return true;
    }

    bool read_quadtree(BitInput& in) {
        // cfitsio keeps the first code in a buffer of half_x * half_y bytes.
        if (half_x() * half_y() == 0)
            return false;
        const int largest = std::max(m_nx, m_ny);
        // Finds the power of two that covers the longer side. Rounding may come out one too low: 5
        // gives 2, and as 5 > 4 it is raised to 3.
        int log2n = int(std::log(double(float(largest))) / std::log(2.0) + 0.5);
        if (largest > (1 << log2n))
            ++log2n;
        std::vector<unsigned char> codes(1);
        if (!huffman(in, codes[0]))
            return false;
        int nx = 1, ny = 1, fx = m_nx, fy = m_ny, c = 1 << log2n;
        // Each level doubles the grid and drops a row or column that lies outside the quadrant.
        // For m_nx = 5, nx goes 1, 2, 3, which is half_x().
        for (int k = 1; k < log2n; ++k) {
            c >>= 1;
            const int px = nx, py = ny;
            nx <<= 1;
            ny <<= 1;
            if (fx <= c)
                --nx;
            else
                fx -= c;
            if (fy <= c)
                --ny;
            else
                fy -= c;
            if (nx > half_x() || ny > half_y())
                return false;
            codes = expand(codes, px, py, nx, ny);
            // After expand, a 1 just says that this block has a code of its own, which replaces it
            // here; a 0 takes no bits. Codes come last to first, so the order decides which block
            // gets which code.
            for (std::size_t i = codes.size(); i-- > 0;)
                if (codes[i] && !huffman(in, codes[i]))
                    return false;
        }
        // insert indexes the codes by half_x and half_y, so the sizes must agree.
        if (codes.size() != std::size_t(half_x()) * std::size_t(half_y()))
            return false;
        insert(codes);
        return true;
    }

    /// Calls `bit(i, j)` for every pixel (i, j) of an nx x ny array whose bit
    /// is set in the 4-bit code of its 2 x 2 block; the codes are px x py.
    template <class Bit>
    static void for_each_bit(const std::vector<unsigned char>& codes, int px, int py, int nx,
                             int ny, Bit bit) {
        for (int bi = 0; bi < px; ++bi)
            for (int bj = 0; bj < py; ++bj) {
                const unsigned char code =
                    codes[std::size_t(bi) * std::size_t(py) + std::size_t(bj)];
                if (code == 0)
                    continue;
                // The bounds drop the bits of a block that sticks out over an odd edge.
                for (int di = 0; di < 2 && 2 * bi + di < nx; ++di)
                    for (int dj = 0; dj < 2 && 2 * bj + dj < ny; ++dj)
                        if (code_bit(code, di, dj))
                            bit(2 * bi + di, 2 * bj + dj);
            }
    }

    /// Spreads the bits of px x py codes over nx x ny codes of one bit each.
    static std::vector<unsigned char> expand(const std::vector<unsigned char>& parent, int px,
                                             int py, int nx, int ny) {
        std::vector<unsigned char> child(std::size_t(nx) * std::size_t(ny));
        for_each_bit(parent, px, py, nx, ny, [&](int i, int j) {
            child[std::size_t(i) * std::size_t(ny) + std::size_t(j)] = 1;
        });
        return child;
    }

    // Marks add up over the planes, so a pixel with bits in several planes still counts once.
    void insert(const std::vector<unsigned char>& codes) {
        for_each_bit(codes, half_x(), half_y(), m_nx, m_ny, [&](int i, int j) {
            m_set[std::size_t(i) * std::size_t(m_ny) + std::size_t(j)] = 1;
        });
    }

    int m_nx, m_ny;
    std::vector<char> m_set;
};

} // namespace

bool hcompress_stream_fits(const unsigned char* data, std::size_t size, std::uint64_t pixels) {
    BitInput in(data, size);
    std::int64_t magic = 0, nx = 0, ny = 0, scale = 0, sum = 0;
    if (!in.bytes(2, magic) || magic != 0xDD99 || !in.bytes(4, nx) || !in.bytes(4, ny) ||
        !in.bytes(4, scale) || !in.bytes(8, sum))
        return false;
    // Both sides are positive and below 2^31 here, so the 64-bit product can't overflow.
    if (nx < 1 || ny < 1 || std::uint64_t(nx) * std::uint64_t(ny) != pixels)
        return false;
    std::int64_t planes[3] = {};
    for (auto& p : planes)
        if (!in.bytes(1, p))
            return false;
    const int x = int(nx), y = int(ny), x2 = (x + 1) / 2, y2 = (y + 1) / 2;
    // The halves are rounded up on one side and down on the other, so 5 x 4 splits into 3x2, 3x2,
    // 2x2 and 2x2. The two middle quadrants share the second plane count.
    Quadrant quadrants[] = {{x2, y2}, {x2, y / 2}, {x / 2, y2}, {x / 2, y / 2}};
    const int quadrant_planes[] = {int(planes[0]), int(planes[1]), int(planes[1]), int(planes[2])};
    for (int q = 0; q < 4; ++q)
        if (!quadrants[q].decode(in, quadrant_planes[q]))
            return false;
    int end = 0;
    if (!in.bits(4, end) || end != 0)
        return false;
    std::size_t signs = 0;
    for (const auto& q : quadrants)
        signs += q.count_set();
    in.restart();
    // One sign bit for each marked pixel, starting at a fresh byte and rounded up: 9 signs need 2
    // bytes.
    return (signs + 7) / 8 <= in.unread_bytes();
}

bool plio_list_fits(const short* list, std::size_t words) {
    if (words < 3)
        return false;
    // The third word holds the list length, which counts from the first word. With none, there is
    // nothing to walk.
    const int length = list[2];
    if (length <= 0)
        return true;
    if (std::size_t(length) > words)
        return false;
    bool skip = false;
    for (int word = 4; word <= length; ++word) {
        // This word is an operand, so its own top bits must not be read as an opcode.
        if (skip) {
            skip = false;
            continue;
        }
        // Opcode 1 takes the next word as the high bits of a new value.
        if (list[word - 1] / 4096 == 1) {
            // `word` counts from 1 and is thus the index of the next word: an opcode 1 in word 10
            // of 10 would take list[10].
            if (std::size_t(word) >= words)
                return false;
            skip = true;
        }
    }
    return true;
}

} // namespace lufits
