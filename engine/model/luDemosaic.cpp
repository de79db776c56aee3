#include "model/luDemosaic.h"

#include "lucore/luImageHeader.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <vector>

namespace {

/// Sample index of a colour in a pixel stored blue, green, red.
constexpr int sample_of(int colour) {
    return 2 - colour;
}

int colour_of_letter(char c) {
    return c == 'R' ? 0 : (c == 'G' ? 1 : 2);
}

/// The mosaic as 16-bit values: negative ones (signed data) at 0, values
/// beyond the 16-bit range at its top.
std::vector<unsigned short> clamped(const std::uint32_t* mono, std::size_t n, bool is_signed) {
    std::vector<unsigned short> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t v = is_signed ? std::int64_t(std::int32_t(mono[i])) : mono[i];
        out[i] = static_cast<unsigned short>(std::clamp<std::int64_t>(v, 0, 65535));
    }
    return out;
}

class Mosaic {
public:
    Mosaic(const unsigned short* values, int xdim, int ydim, const luBayerLayout& layout)
        : m_v(values), m_x(xdim), m_y(ydim), m_layout(layout) {}

    int colour(int row, int column) const { return m_layout.colour[row & 1][column & 1]; }

    /// Each value in its own colour's sample, the other two 0.
    void lay_out(unsigned short* out) const {
        for (int r = 0; r < m_y; ++r)
            for (int c = 0; c < m_x; ++c) {
                const std::size_t i = std::size_t(r) * m_x + c;
                out[3 * i + sample_of(colour(r, c))] = m_v[i];
            }
    }

    /// The missing colours of every pixel as the mean of the pixels of that
    /// colour among its eight neighbours: the four or two nearest for each.
    void bilinear(unsigned short* out) const {
        for (int r = 0; r < m_y; ++r)
            for (int c = 0; c < m_x; ++c)
                bilinear_pixel(r, c, out + 3 * (std::size_t(r) * m_x + c));
    }

private:
    void bilinear_pixel(int r, int c, unsigned short* px) const {
        unsigned sum[3] = {0, 0, 0}, count[3] = {0, 0, 0};
        for (int rr = std::max(r - 1, 0); rr <= std::min(r + 1, m_y - 1); ++rr)
            for (int cc = std::max(c - 1, 0); cc <= std::min(c + 1, m_x - 1); ++cc) {
                const int k = colour(rr, cc);
                sum[k] += m_v[std::size_t(rr) * m_x + cc];
                ++count[k];
            }
        const int own = colour(r, c);
        for (int k = 0; k < 3; ++k)
            px[sample_of(k)] = static_cast<unsigned short>(
                k == own || count[k] == 0 ? m_v[std::size_t(r) * m_x + c]
                                          : (sum[k] + count[k] / 2) / count[k]);
    }

    const unsigned short* m_v;
    int m_x;
    int m_y;
    luBayerLayout m_layout;
};

} // namespace

std::string lu_bayer_pattern(const luImageHeader& header) {
    auto it = header.find("BAYERPAT");
    if (it == header.end())
        return {};
    std::string text;
    for (char c : it->second)
        if (c != '\'' && c != ' ')
            text += char(std::toupper(static_cast<unsigned char>(c)));
    for (const char* known : {"RGGB", "BGGR", "GRBG", "GBRG"})
        if (text == known)
            return text;
    return {};
}

std::string lu_raw_option_pattern(luRawFile::bayer_opt opt) {
    switch (opt) {
    case luRawFile::RAW_BGGR:
        return "BGGR";
    case luRawFile::RAW_GRBG:
        return "GRBG";
    case luRawFile::RAW_GBRG:
        return "GBRG";
    case luRawFile::RAW_RGGB:
        return "RGGB";
    default:
        return {};
    }
}

luBayerLayout lu_bayer_layout(const std::string& pattern, int xoff, int yoff, int ydim,
                              bool bottom_up) {
    luBayerLayout layout;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) {
            // Row of the picture counted from its top, then the offsets.
            const int from_top = bottom_up ? ydim - 1 - r : r;
            const int pr = (from_top + yoff) & 1, pc = (c + xoff) & 1;
            layout.colour[r][c] = colour_of_letter(pattern[std::size_t(2 * pr + pc)]);
        }
    return layout;
}

std::unique_ptr<unsigned short[]> lu_demosaic(const std::uint32_t* mono, int xdim, int ydim,
                                              bool is_signed, const luBayerLayout& layout,
                                              luRawFile::bayer_opt opt) {
    if (!mono || xdim < 1 || ydim < 1)
        return nullptr;
    const std::size_t n = std::size_t(xdim) * std::size_t(ydim);
    std::unique_ptr<unsigned short[]> out(new (std::nothrow) unsigned short[3 * n]());
    if (!out)
        return nullptr;
    const std::vector<unsigned short> values = clamped(mono, n, is_signed);
    const Mosaic mosaic(values.data(), xdim, ydim, layout);
    if (opt < luRawFile::Debayer_bilinear)
        mosaic.lay_out(out.get());
    else
        mosaic.bilinear(out.get());
    return out;
}
