#include "model/luMosaic.h"

#include <algorithm>
#include <cstdlib>

namespace {

struct Step {
    int dy, dx;
};

/// Rows worked on at once: their block means bound the memory per thread.
constexpr int band_rows = 32;

/// N, NE, E, SE, S, SW, W, NW.
constexpr Step steps[8] = {{-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}};

} // namespace

void luMosaic::gradients(unsigned short* out, int first, int end) const {
    Means means;
    for (int b = first; b < end; b += band_rows) {
        const int e = std::min(end, b + band_rows);
        // The blocks next to the band's pixels, one row beyond it either side.
        const int m0 = std::max(0, b - 1), m1 = std::min(m_y, e + 1);
        means.resize(std::size_t(m1 - m0) * m_x);
        for (int r = m0; r < m1; ++r)
            for (int c = 0; c < m_x; ++c)
                means[std::size_t(r - m0) * m_x + c] = block_means(r, c);
        for (int r = b; r < e; ++r)
            for (int c = 0; c < m_x; ++c) {
                unsigned short* px = out + 3 * (std::size_t(r) * m_x + c);
                if (r < 2 || r >= m_y - 2 || c < 2 || c >= m_x - 2)
                    bilinear_pixel(r, c, px);
                else
                    gradients_pixel(r, c, means, m0, px);
            }
    }
}

std::array<float, 3> luMosaic::block_means(int r, int c) const {
    float sum[3] = {0.0f, 0.0f, 0.0f};
    int count[3] = {0, 0, 0};
    for (int y = std::max(r - 1, 0); y <= std::min(r + 1, m_y - 1); ++y)
        for (int x = std::max(c - 1, 0); x <= std::min(c + 1, m_x - 1); ++x) {
            const int k = colour(y, x);
            sum[k] += float(v(y, x));
            ++count[k];
        }
    std::array<float, 3> out{};
    for (int k = 0; k < 3; ++k)
        out[std::size_t(k)] = count[k] ? sum[k] / float(count[k]) : float(v(r, c));
    return out;
}

void luMosaic::gradients_pixel(int r, int c, const Means& means, int first_row,
                               unsigned short* px) const {
    auto at = [&](int dy, int dx) { return v(r + dy, c + dx); };
    auto diff = [&](int y1, int x1, int y2, int x2) { return std::abs(at(y1, x1) - at(y2, x2)); };
    // Each gradient compares pixels of one colour two steps apart along its
    // direction, through the centre and beside it.
    int gradient[8];
    for (int d = 0; d < 8; ++d) {
        const int dy = steps[d].dy, dx = steps[d].dx;
        int g = 2 * (diff(dy, dx, -dy, -dx) + diff(2 * dy, 2 * dx, 0, 0));
        if (dy == 0 || dx == 0) {
            for (int side : {-1, 1}) {
                const int ly = side * dx, lx = side * dy;
                g += diff(ly + dy, lx + dx, ly - dy, lx - dx) +
                     diff(ly + 2 * dy, lx + 2 * dx, ly, lx);
            }
        } else {
            g += 2 * diff(2 * dy, dx, 0, -dx) + 2 * diff(dy, 2 * dx, -dy, 0);
        }
        gradient[d] = g;
    }
    const auto [lo, hi] = std::minmax_element(gradient, gradient + 8);
    const double threshold = 1.5 * *lo + 0.5 * (*hi - *lo);
    const int own = colour(r, c);
    double difference[3] = {0.0, 0.0, 0.0};
    int chosen = 0;
    for (int d = 0; d < 8; ++d) {
        if (gradient[d] > threshold)
            continue;
        ++chosen;
        // The colours of the 3 x 3 block centred on the neighbour in this direction.
        const auto& block =
            means[std::size_t(r + steps[d].dy - first_row) * m_x + (c + steps[d].dx)];
        for (int k = 0; k < 3; ++k)
            difference[k] += double(block[std::size_t(k)]) - block[std::size_t(own)];
    }
    const int value = at(0, 0);
    for (int k = 0; k < 3; ++k)
        px[lu_sample_of(k)] = k == own ? static_cast<unsigned short>(value)
                                       : lu_to_sample(value + difference[k] / chosen);
}
