#include "luRawVng.h"

#include <omp.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace lucam {

namespace {

/// One gradient term: the difference between two samples of the same colour,
/// at (y1, x1) and (y2, x2) from the pixel, scaled by 2^shift and added to
/// each gradient whose bit is set (0 = north-west, clockwise to 7 = west).
struct Term {
    signed char y1, x1, y2, x2, shift;
    unsigned char gradients;
};

constexpr Term terms[64] = {
    {-2, -2, 0, -1, 0, 0x01},
    {-2, -2, 0, 0, 1, 0x01},
    {-2, -1, -1, 0, 0, 0x01},
    {-2, -1, 0, -1, 0, 0x02},
    {-2, -1, 0, 0, 0, 0x03},
    {-2, -1, 0, 1, 1, 0x01},
    {-2, 0, 0, -1, 0, 0x06},
    {-2, 0, 0, 0, 1, 0x02},
    {-2, 0, 0, 1, 0, 0x03},
    {-2, 1, -1, 0, 0, 0x04},
    {-2, 1, 0, -1, 1, 0x04},
    {-2, 1, 0, 0, 0, 0x06},
    {-2, 1, 0, 1, 0, 0x02},
    {-2, 2, 0, 0, 1, 0x04},
    {-2, 2, 0, 1, 0, 0x04},
    {-1, -2, -1, 0, 0, 0x80},
    {-1, -2, 0, -1, 0, 0x01},
    {-1, -2, 1, -1, 0, 0x01},
    {-1, -2, 1, 0, 1, 0x01},
    {-1, -1, -1, 1, 0, 0x88},
    {-1, -1, 1, -2, 0, 0x40},
    {-1, -1, 1, -1, 0, 0x22},
    {-1, -1, 1, 0, 0, 0x33},
    {-1, -1, 1, 1, 1, 0x11},
    {-1, 0, -1, 2, 0, 0x08},
    {-1, 0, 0, -1, 0, 0x44},
    {-1, 0, 0, 1, 0, 0x11},
    {-1, 0, 1, -2, 1, 0x40},
    {-1, 0, 1, -1, 0, 0x66},
    {-1, 0, 1, 0, 1, 0x22},
    {-1, 0, 1, 1, 0, 0x33},
    {-1, 0, 1, 2, 1, 0x10},
    {-1, 1, 1, -1, 1, 0x44},
    {-1, 1, 1, 0, 0, 0x66},
    {-1, 1, 1, 1, 0, 0x22},
    {-1, 1, 1, 2, 0, 0x10},
    {-1, 2, 0, 1, 0, 0x04},
    {-1, 2, 1, 0, 1, 0x04},
    {-1, 2, 1, 1, 0, 0x04},
    {0, -2, 0, 0, 1, 0x80},
    {0, -1, 0, 1, 1, 0x88},
    {0, -1, 1, -2, 0, 0x40},
    {0, -1, 1, 0, 0, 0x11},
    {0, -1, 2, -2, 0, 0x40},
    {0, -1, 2, -1, 0, 0x20},
    {0, -1, 2, 0, 0, 0x30},
    {0, -1, 2, 1, 1, 0x10},
    {0, 0, 0, 2, 1, 0x08},
    {0, 0, 2, -2, 1, 0x40},
    {0, 0, 2, -1, 0, 0x60},
    {0, 0, 2, 0, 1, 0x20},
    {0, 0, 2, 1, 0, 0x30},
    {0, 0, 2, 2, 1, 0x10},
    {0, 1, 1, 0, 0, 0x44},
    {0, 1, 1, 2, 0, 0x10},
    {0, 1, 2, -1, 1, 0x40},
    {0, 1, 2, 0, 0, 0x60},
    {0, 1, 2, 1, 0, 0x20},
    {0, 1, 2, 2, 0, 0x10},
    {1, -2, 1, 0, 0, 0x80},
    {1, -1, 1, 1, 0, 0x88},
    {1, 0, 1, 2, 0, 0x08},
    {1, 0, 2, -1, 0, 0x40},
    {1, 0, 2, 1, 0, 0x10},
};

/// The eight neighbours, in the order of the gradients.
constexpr int around[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1},
                              {1, 1},   {1, 0},  {1, -1}, {0, -1}};

/// Per-thread rows of the ring, and the ring's size that fewer rows keep to.
constexpr int most_rows_per_thread = 16;
constexpr int least_rows_per_thread = 2;
constexpr std::size_t ring_budget = std::size_t(16) << 20;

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

unsigned short clip(int v) { return static_cast<unsigned short>(std::clamp(v, 0, 65535)); }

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

void vng_row(const unsigned short (*image)[4], int width, int row, const Phase* phases,
             int colors, unsigned short (*out)[4]) {
    const Phase* pattern_row = phases + (row & 7) * 2;
    const unsigned short(*pixels)[4] = image + std::size_t(row) * width;
    for (int col = 2; col < width - 2; ++col)
        vng_pixel(pixels[col], pattern_row[col & 1], colors, out[col]);
}

/// Rows computed between two write-backs: a multiple of the thread count.
int chunk_rows(int threads, std::size_t row_bytes, int rows) {
    const std::size_t fit = ring_budget / (row_bytes * std::size_t(threads));
    const int per_thread = static_cast<int>(
        std::clamp<std::size_t>(fit, least_rows_per_thread, most_rows_per_thread));
    return std::min(per_thread * threads, rows);
}

} // namespace

bool vng_supported(int width, int height, unsigned filters, int colors) {
    return filters > 1000 && (colors == 3 || colors == 4) && width >= 6 && height >= 6;
}

// Rows first..end-1 are computed into the ring; then every row that no row
// still to come reads (all but the last two, all of them at the end) is
// copied back. The ring holds a chunk and the two rows still waiting.
bool vng_pass(unsigned short (*image)[4], int width, int height, unsigned filters, int colors) {
    if (!vng_supported(width, height, filters, colors))
        return false;
    const int threads = std::max(1, omp_get_max_threads());
    const int chunk = chunk_rows(threads, std::size_t(width) * sizeof *image, height - 4);
    const int ring = chunk + 2;
    std::unique_ptr<unsigned short[][4]> buffer(new (std::nothrow)
                                                    unsigned short[std::size_t(ring) * width][4]);
    if (!buffer)
        return false;
    Phase phases[16];
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 2; ++col)
            phases[row * 2 + col] = build_phase(filters, width, row, col);
    const auto slot = [&](int row) { return buffer.get() + std::size_t(row % ring) * width; };
    const std::size_t copied = std::size_t(width - 4) * sizeof *image;
    const int last = height - 2;
#pragma omp parallel num_threads(threads)
    for (int first = 2; first < last; first += chunk) {
        const int end = std::min(first + chunk, last);
#pragma omp for schedule(static)
        for (int row = first; row < end; ++row)
            vng_row(image, width, row, phases, colors, slot(row));
        const int settled = end == last ? end : end - 2;
#pragma omp for schedule(static)
        for (int row = std::max(2, first - 2); row < settled; ++row)
            std::memcpy(image[std::size_t(row) * width + 2], slot(row)[2], copied);
    }
    return true;
}

} // namespace lucam
