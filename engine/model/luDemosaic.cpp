/*
 * Turns a single-channel Bayer mosaic into interleaved colour samples and works out which colour
 * each stored pixel has. A header pattern or a raw option gives four letters, lu_bayer_layout
 * turns them into a 2 x 2 table for the stored rows, and lu_demosaic clamps the values to 16 bits
 * and runs one method over bands of rows. The bands share the read-only mosaic and write separate
 * rows of one output array.
 */
#include "model/luDemosaic.h"

#include "lucore/luImageHeader.h"
#include "model/luBands.h"
#include "model/luMosaic.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <vector>

namespace {

/// Images below this many pixels are de-mosaiced by one thread.
constexpr std::size_t parallel_pixels = std::size_t(1) << 18;
constexpr unsigned max_threads = 16;

int colour_of_letter(char c) {
    return c == 'R' ? 0 : (c == 'G' ? 1 : 2);
}

/// The mosaic as 16-bit values: negative ones (signed data) at 0, values
/// beyond the 16-bit range at its top.
std::vector<unsigned short> clamped(const std::uint32_t* mono, std::size_t n, bool is_signed) {
    std::vector<unsigned short> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The 32 bits are reinterpreted first, so a signed -5 is clamped to 0 instead of being
        // read as a huge positive value and ending at 65535.
        const std::int64_t v = is_signed ? std::int64_t(std::int32_t(mono[i])) : mono[i];
        out[i] = static_cast<unsigned short>(std::clamp<std::int64_t>(v, 0, 65535));
    }
    return out;
}

} // namespace

void luMosaic::lay_out(unsigned short* out, int first, int end) const {
    for (int r = first; r < end; ++r)
        for (int c = 0; c < m_x; ++c) {
            const std::size_t i = std::size_t(r) * m_x + c;
            // Only one of the three samples is written; the other two stay 0 because lu_demosaic
            // zero-initialises the array.
            out[3 * i + lu_sample_of(colour(r, c))] = m_v[i];
        }
}

void luMosaic::bilinear(unsigned short* out, int first, int end) const {
    for (int r = first; r < end; ++r)
        for (int c = 0; c < m_x; ++c)
            bilinear_pixel(r, c, out + 3 * (std::size_t(r) * m_x + c));
}

void luMosaic::bilinear_pixel(int r, int c, unsigned short* px) const {
    // The pixel's own colour keeps its measured value; the other two take the mean of that colour
    // in the 3 x 3 block around it, cut off at the picture's edges.
    const std::array<float, 3> means = block_means(r, c);
    const int own = colour(r, c);
    for (int k = 0; k < 3; ++k)
        px[lu_sample_of(k)] =
            k == own ? static_cast<unsigned short>(v(r, c)) : lu_to_sample(means[std::size_t(k)]);
}

std::string lu_bayer_pattern(const luImageHeader& header) {
    auto it = header.find("BAYERPAT");
    if (it == header.end())
        return {};
    std::string text;
    for (char c : it->second)
        if (c != '\'' && c != ' ')
            text += char(std::toupper(static_cast<unsigned char>(c)));
    // Any other text counts as no pattern, which lets lu_bayer_layout index four letters, each of
    // them R, G or B, without checking.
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
            // With RGGB, no offsets and 4 rows stored bottom-up, stored row 0 is row 3 from the
            // top, so it takes the second pattern row, G B. With 5 rows it is row 4 and takes R G.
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
    const luMosaic mosaic(values.data(), xdim, ydim, layout);
    unsigned short* px = out.get();
    const unsigned bands = lu_band_count(n, parallel_pixels, max_threads);
    lu_over_bands(std::size_t(ydim), bands, [&](unsigned, std::size_t from, std::size_t to) {
        const int first = int(from), end = int(to);
        // The choice relies on the order of the enumerators: those before Debayer_bilinear lay the
        // values out without interpolation, and whatever is neither bilinear nor gradients runs
        // the adaptive method.
        if (opt < luRawFile::Debayer_bilinear)
            mosaic.lay_out(px, first, end);
        else if (opt == luRawFile::Debayer_bilinear)
            mosaic.bilinear(px, first, end);
        else if (opt == luRawFile::Debayer_gradients)
            mosaic.gradients(px, first, end);
        else
            mosaic.adaptive(px, first, end);
    });
    return out;
}
