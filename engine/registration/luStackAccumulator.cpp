#include "registration/luStackAccumulator.h"

#include <cmath>

namespace {

/// The two target columns (or rows) around a mapped coordinate and their weights.
struct Split {
    int low;
    int high;
    double w_low;
    double w_high;
    bool keep_low;
    bool keep_high;
};

Split split(double v, int size) {
    const int i = static_cast<int>(v);
    const double f = v - i - 0.5;
    Split s = f > 0.0 ? Split{i, i + 1, 1.0 - f, f, true, true}
                      : Split{i - 1, i, -f, 1.0 + f, true, true};
    s.keep_low = i > 0;
    s.keep_high = i < size - 1;
    return s;
}

std::uint32_t share(std::uint32_t v, double w) { return static_cast<std::uint32_t>(v * w); }

} // namespace

luStackAccumulator::luStackAccumulator(int xdim, int ydim)
    : m_xdim(xdim), m_ydim(ydim), m_sums(new std::uint32_t[std::size_t(xdim) * ydim]()) {}

void luStackAccumulator::add(const std::uint32_t* src, int width, int height,
                             const luTransform& t, bool sum, std::uint32_t* aligned) {
    for (int i = 0; i < height; ++i)
        add_row(src + std::size_t(i) * width, width, i, t, sum, aligned);
}

void luStackAccumulator::add_row(const std::uint32_t* src, int width, int row,
                                 const luTransform& t, bool sum, std::uint32_t* aligned) {
    const double y = row + 0.5;
    std::uint32_t* sums = m_sums.get();
    for (int j = 0; j < width; ++j) {
        const double x = j + 0.5;
        const double X = t.x(x, y), Y = t.y(x, y);
        if (!(X >= 0.0 && X < m_xdim && Y >= 0.0 && Y < m_ydim))
            continue;
        const Split c = split(X, m_xdim), r = split(Y, m_ydim);
        const std::uint32_t v = src[j];
        const struct {
            bool keep;
            int col;
            int row;
            double w;
        } parts[4] = {{c.keep_low && r.keep_low, c.low, r.low, c.w_low * r.w_low},
                      {c.keep_high && r.keep_low, c.high, r.low, c.w_high * r.w_low},
                      {c.keep_low && r.keep_high, c.low, r.high, c.w_low * r.w_high},
                      {c.keep_high && r.keep_high, c.high, r.high, c.w_high * r.w_high}};
        for (const auto& p : parts) {
            if (!p.keep)
                continue;
            const std::uint32_t s = share(v, p.w);
            const std::size_t at = std::size_t(p.row) * m_xdim + p.col;
            if (sum) {
                sums[at] += s;
                if (sums[at] > m_max)
                    m_max = sums[at];
            }
            if (aligned)
                aligned[at] += s;
        }
    }
}
