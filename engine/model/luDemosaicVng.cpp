#include "model/luMosaic.h"

#include <algorithm>
#include <cstdlib>

namespace {

struct Step {
    int dy, dx;
};

/// N, NE, E, SE, S, SW, W, NW.
constexpr Step steps[8] = {{-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}};

} // namespace

void luMosaic::gradients(unsigned short* out, int first, int end) const {
    for (int r = first; r < end; ++r)
        for (int c = 0; c < m_x; ++c) {
            unsigned short* px = out + 3 * (std::size_t(r) * m_x + c);
            if (r < 2 || r >= m_y - 2 || c < 2 || c >= m_x - 2)
                bilinear_pixel(r, c, px);
            else
                gradients_pixel(r, c, px);
        }
}

void luMosaic::gradients_pixel(int r, int c, unsigned short* px) const {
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
        double sum[3] = {0.0, 0.0, 0.0};
        int count[3] = {0, 0, 0};
        for (int y = steps[d].dy - 1; y <= steps[d].dy + 1; ++y)
            for (int x = steps[d].dx - 1; x <= steps[d].dx + 1; ++x) {
                const int k = colour(r + y, c + x);
                sum[k] += at(y, x);
                ++count[k];
            }
        for (int k = 0; k < 3; ++k)
            difference[k] += sum[k] / count[k] - sum[own] / count[own];
    }
    const int value = at(0, 0);
    for (int k = 0; k < 3; ++k)
        px[lu_sample_of(k)] = k == own ? static_cast<unsigned short>(value)
                                       : lu_to_sample(value + difference[k] / chosen);
}
