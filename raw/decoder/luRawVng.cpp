#include "luRawVng.h"

#include <omp.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace lucam {

namespace {

/// One pixel of LibRaw's image: its samples of up to 4 colours.
using Pixel = unsigned short[4];

/// One gradient term: the difference between two samples of the same colour,
/// at (y1, x1) and (y2, x2) from the pixel, scaled by 2^shift and added to
/// each gradient whose bit is set (0 = north-west, clockwise to 7 = west).
struct Term {
    signed char y1, x1, y2, x2, shift;
    unsigned char gradients;
};

constexpr Term terms[64] = {
    {-2, -2, 0, -1, 0, 0x01}, {-2, -2, 0, 0, 1, 0x01},  {-2, -1, -1, 0, 0, 0x01},
    {-2, -1, 0, -1, 0, 0x02}, {-2, -1, 0, 0, 0, 0x03},  {-2, -1, 0, 1, 1, 0x01},
    {-2, 0, 0, -1, 0, 0x06},  {-2, 0, 0, 0, 1, 0x02},   {-2, 0, 0, 1, 0, 0x03},
    {-2, 1, -1, 0, 0, 0x04},  {-2, 1, 0, -1, 1, 0x04},  {-2, 1, 0, 0, 0, 0x06},
    {-2, 1, 0, 1, 0, 0x02},   {-2, 2, 0, 0, 1, 0x04},   {-2, 2, 0, 1, 0, 0x04},
    {-1, -2, -1, 0, 0, 0x80}, {-1, -2, 0, -1, 0, 0x01}, {-1, -2, 1, -1, 0, 0x01},
    {-1, -2, 1, 0, 1, 0x01},  {-1, -1, -1, 1, 0, 0x88}, {-1, -1, 1, -2, 0, 0x40},
    {-1, -1, 1, -1, 0, 0x22}, {-1, -1, 1, 0, 0, 0x33},  {-1, -1, 1, 1, 1, 0x11},
    {-1, 0, -1, 2, 0, 0x08},  {-1, 0, 0, -1, 0, 0x44},  {-1, 0, 0, 1, 0, 0x11},
    {-1, 0, 1, -2, 1, 0x40},  {-1, 0, 1, -1, 0, 0x66},  {-1, 0, 1, 0, 1, 0x22},
    {-1, 0, 1, 1, 0, 0x33},   {-1, 0, 1, 2, 1, 0x10},   {-1, 1, 1, -1, 1, 0x44},
    {-1, 1, 1, 0, 0, 0x66},   {-1, 1, 1, 1, 0, 0x22},   {-1, 1, 1, 2, 0, 0x10},
    {-1, 2, 0, 1, 0, 0x04},   {-1, 2, 1, 0, 1, 0x04},   {-1, 2, 1, 1, 0, 0x04},
    {0, -2, 0, 0, 1, 0x80},   {0, -1, 0, 1, 1, 0x88},   {0, -1, 1, -2, 0, 0x40},
    {0, -1, 1, 0, 0, 0x11},   {0, -1, 2, -2, 0, 0x40},  {0, -1, 2, -1, 0, 0x20},
    {0, -1, 2, 0, 0, 0x30},   {0, -1, 2, 1, 1, 0x10},   {0, 0, 0, 2, 1, 0x08},
    {0, 0, 2, -2, 1, 0x40},   {0, 0, 2, -1, 0, 0x60},   {0, 0, 2, 0, 1, 0x20},
    {0, 0, 2, 1, 0, 0x30},    {0, 0, 2, 2, 1, 0x10},    {0, 1, 1, 0, 0, 0x44},
    {0, 1, 1, 2, 0, 0x10},    {0, 1, 2, -1, 1, 0x40},   {0, 1, 2, 0, 0, 0x60},
    {0, 1, 2, 1, 0, 0x20},    {0, 1, 2, 2, 0, 0x10},    {1, -2, 1, 0, 0, 0x80},
    {1, -1, 1, 1, 0, 0x88},   {1, 0, 1, 2, 0, 0x08},    {1, 0, 2, -1, 0, 0x40},
    {1, 0, 2, 1, 0, 0x10},
};

/// The eight neighbours, in the order of the gradients.
constexpr int around[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}};

/// Rows each band keeps: its first two and last two, which the bands beside
/// it read, until every band is done; and a ring of three for the rows between.
constexpr int held_rows = 4;
constexpr int ring_rows = 3;
constexpr int band_rows = held_rows + ring_rows;

/// A term resolved for one position of the pattern: sample offsets from the pixel.
struct Gradient {
    int a;
    int b;
    int shift;
    unsigned gradients;
};

/// Where a neighbour's samples are; `far` is the sample of the pixel's own
/// colour two steps away when the neighbour lacks that colour, else 0.
struct Neighbour {
    int near;
    int far;
};

/// Everything the pass needs at one position of the 8 x 2 pattern.
struct Phase {
    Gradient gradients[64];
    int count = 0;
    Neighbour neighbours[8];
    int colour = 0;
};

int colour_at(unsigned filters, int row, int col) {
    return filters >> ((((row << 1) & 14) | (col & 1)) << 1) & 3;
}

/// The phase at (row, col) of the pattern; both are kept non-negative by
/// adding a whole period, so that neighbours above and left stay in range.
Phase build_phase(unsigned filters, int width, int row, int col) {
    Phase p;
    row += 8;
    col += 8;
    for (const Term& t : terms) {
        const int colour = colour_at(filters, row + t.y1, col + t.x1);
        if (colour_at(filters, row + t.y2, col + t.x2) != colour)
            continue;
        const bool diagonal_pattern = colour_at(filters, row, col + 1) == colour &&
                                      colour_at(filters, row + 1, col) == colour;
        const int diag = diagonal_pattern ? 2 : 1;
        if (std::abs(t.y1 - t.y2) == diag && std::abs(t.x1 - t.x2) == diag)
            continue;
        p.gradients[p.count++] = {(t.y1 * width + t.x1) * 4 + colour,
                                  (t.y2 * width + t.x2) * 4 + colour, t.shift, t.gradients};
    }
    p.colour = colour_at(filters, row, col);
    for (int g = 0; g < 8; ++g) {
        const int y = around[g][0];
        const int x = around[g][1];
        const bool lacks = colour_at(filters, row + y, col + x) != p.colour &&
                           colour_at(filters, row + 2 * y, col + 2 * x) == p.colour;
        p.neighbours[g] = {(y * width + x) * 4, lacks ? (y * width + x) * 8 + p.colour : 0};
    }
    return p;
}

unsigned short clip(int v) {
    return static_cast<unsigned short>(std::clamp(v, 0, 65535));
}

void vng_pixel(const unsigned short* pix, const Phase& p, int colors, unsigned short* out) {
    int gval[8] = {};
    for (int i = 0; i < p.count; ++i) {
        const Gradient& t = p.gradients[i];
        const int diff = std::abs(pix[t.a] - pix[t.b]) << t.shift;
        for (unsigned m = t.gradients; m; m &= m - 1)
            gval[std::countr_zero(m)] += diff;
    }
    const auto [gmin, gmax] = std::minmax_element(gval, gval + 8);
    if (*gmax == 0) {
        std::memcpy(out, pix, 4 * sizeof *pix);
        return;
    }
    const int threshold = *gmin + (*gmax >> 1);
    int sum[4] = {};
    int num = 0;
    for (int g = 0; g < 8; ++g) {
        if (gval[g] > threshold)
            continue;
        const Neighbour& n = p.neighbours[g];
        for (int c = 0; c < colors; ++c)
            sum[c] += c == p.colour && n.far ? (pix[c] + pix[n.far]) >> 1 : pix[n.near + c];
        ++num;
    }
    const int own = pix[p.colour];
    for (int c = 0; c < colors; ++c)
        out[c] = c == p.colour ? clip(own) : clip(own + (sum[c] - sum[p.colour]) / num);
    if (colors == 3)
        out[3] = pix[3];
}

void vng_row(const Pixel* image, int width, int row, const Phase* phases, int colors, Pixel* out) {
    const Phase* pattern_row = phases + (row & 7) * 2;
    const Pixel* pixels = image + std::size_t(row) * width;
    for (int col = 2; col < width - 2; ++col)
        vng_pixel(pixels[col], pattern_row[col & 1], colors, out[col]);
}

/// Rows first..end-1 of the image, in one band of the pass.
struct Band {
    int first;
    int end;
    Pixel* rows; ///< band_rows rows of the width

    Pixel* slot(int row, int width) const {
        int index = held_rows + row % ring_rows;
        if (row < first + 2)
            index = row - first;
        else if (row >= end - 2)
            index = 2 + row - (end - 2);
        return rows + std::size_t(index) * width;
    }
    bool held(int row) const { return row < first + 2 || row >= end - 2; }
};

void copy_back(Pixel* image, int width, int row, const Pixel* from) {
    std::memcpy(image[std::size_t(row) * width + 2], from[2],
                std::size_t(width - 4) * sizeof *from);
}

/// Computes the band's rows. A row between its held ones goes back into the
/// image once the row two below it is computed: no row after that reads it,
/// and no other band reads it at all.
void vng_band(Pixel* image, int width, const Band& band, const Phase* phases, int colors) {
    for (int row = band.first; row < band.end; ++row) {
        vng_row(image, width, row, phases, colors, band.slot(row, width));
        const int done = row - 2;
        if (done >= band.first && !band.held(done))
            copy_back(image, width, done, band.slot(done, width));
    }
}

} // namespace

bool vng_supported(int width, int height, unsigned filters, int colors) {
    return filters > 1000 && (colors == 3 || colors == 4) && width >= 6 && height >= 6;
}

// The rows are cut into one band per thread; once all bands are done, the
// rows that each kept for its neighbours go back into the image.
bool vng_pass(unsigned short (*image)[4], int width, int height, unsigned filters, int colors) {
    if (!vng_supported(width, height, filters, colors))
        return false;
    const int rows = height - 4;
    const int bands = std::min(std::max(1, omp_get_max_threads()), rows);
    std::unique_ptr<Pixel[]> buffer(new (std::nothrow)
                                        Pixel[std::size_t(bands) * band_rows * width]);
    if (!buffer)
        return false;
    Phase phases[16];
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 2; ++col)
            phases[row * 2 + col] = build_phase(filters, width, row, col);
    const auto band = [&](int b) {
        return Band{2 + int(std::int64_t(rows) * b / bands),
                    2 + int(std::int64_t(rows) * (b + 1) / bands),
                    buffer.get() + std::size_t(b) * band_rows * width};
    };
#pragma omp parallel for schedule(static) num_threads(bands)
    for (int b = 0; b < bands; ++b)
        vng_band(image, width, band(b), phases, colors);
    for (int b = 0; b < bands; ++b) {
        const Band kept = band(b);
        for (int row = kept.first; row < kept.end; ++row)
            if (kept.held(row))
                copy_back(image, width, row, kept.slot(row, width));
    }
    return true;
}

} // namespace lucam
