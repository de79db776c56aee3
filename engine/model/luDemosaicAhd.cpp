#include "model/luMosaic.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

/// Rows worked on at once; with their margins they bound the memory per thread.
constexpr int band_rows = 32;
/// Rows beside a band whose interpolations its homogeneity reads.
constexpr int margin = 3;

using Colour = std::array<float, 3>;

/// Steps of the CIELab function's table over 0..2 (XYZ of 16-bit values).
constexpr int lab_steps = 1 << 17;

double lab_curve(double t) {
    return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0;
}

/// The CIELab function from a table: the cube root costs more than the rest
/// of the interpolation.
double lab_f(double t) {
    static const std::vector<float> table = [] {
        std::vector<float> out(lab_steps + 1);
        for (int i = 0; i <= lab_steps; ++i)
            out[std::size_t(i)] = float(lab_curve(2.0 * i / lab_steps));
        return out;
    }();
    const double at = std::clamp(t, 0.0, 2.0) * (lab_steps / 2);
    return table[std::size_t(at + 0.5)];
}

/// CIELab of linear red, green, blue (0..65535) taken as sRGB primaries, D65 white.
Colour to_lab(const Colour& rgb) {
    const double r = rgb[0] / 65535.0, g = rgb[1] / 65535.0, b = rgb[2] / 65535.0;
    const double x = (0.412453 * r + 0.357580 * g + 0.180423 * b) / 0.950456;
    const double y = 0.212671 * r + 0.715160 * g + 0.072169 * b;
    const double z = (0.019334 * r + 0.119193 * g + 0.950227 * b) / 1.088754;
    const double fx = lab_f(x), fy = lab_f(y), fz = lab_f(z);
    return {float(116.0 * fy - 16.0), float(500.0 * (fx - fy)), float(200.0 * (fy - fz))};
}

float chroma_distance(const Colour& p, const Colour& q) {
    return (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]);
}

/// One direction's interpolation of a band of rows [y0, y1) with all columns.
struct Plane {
    int y0 = 0, y1 = 0, xdim = 0;
    std::vector<float> green; ///< rows [g0, g1)
    int g0 = 0, g1 = 0;
    std::vector<Colour> rgb; ///< rows [y0, y1)
    std::vector<Colour> lab; ///< rows [y0, y1)

    float g(int r, int c) const { return green[std::size_t(r - g0) * xdim + c]; }
    const Colour& colour(int r, int c) const { return rgb[std::size_t(r - y0) * xdim + c]; }
    const Colour& lab_at(int r, int c) const { return lab[std::size_t(r - y0) * xdim + c]; }
};

/// Green at a red or blue pixel from its two neighbours along (dy, dx),
/// corrected by the curvature of its own colour, kept between the two.
float directed_green(const luMosaic& m, int r, int c, int dy, int dx) {
    const bool before = r - dy >= 0 && c - dx >= 0, after = r + dy < m.ydim() && c + dx < m.xdim();
    if (!before || !after)
        return float(before ? m.v(r - dy, c - dx) : (after ? m.v(r + dy, c + dx) : m.v(r, c)));
    const int a = m.v(r - dy, c - dx), b = m.v(r + dy, c + dx);
    double g = 0.5 * (a + b);
    const bool far =
        r - 2 * dy >= 0 && c - 2 * dx >= 0 && r + 2 * dy < m.ydim() && c + 2 * dx < m.xdim();
    if (far)
        g += 0.25 * (2 * m.v(r, c) - m.v(r - 2 * dy, c - 2 * dx) - m.v(r + 2 * dy, c + 2 * dx));
    return float(std::clamp(g, double(std::min(a, b)), double(std::max(a, b))));
}

void interpolate(const luMosaic& m, int dy, int dx, Plane& p) {
    const int w = m.xdim();
    p.xdim = w;
    p.g0 = std::max(0, p.y0 - 1);
    p.g1 = std::min(m.ydim(), p.y1 + 1);
    p.green.resize(std::size_t(p.g1 - p.g0) * w);
    for (int r = p.g0; r < p.g1; ++r)
        for (int c = 0; c < w; ++c)
            p.green[std::size_t(r - p.g0) * w + c] =
                m.colour(r, c) == 1 ? float(m.v(r, c)) : directed_green(m, r, c, dy, dx);
    p.rgb.resize(std::size_t(p.y1 - p.y0) * w);
    p.lab.resize(p.rgb.size());
    for (int r = p.y0; r < p.y1; ++r)
        for (int c = 0; c < w; ++c) {
            // Red and blue from the differences to green of their nearest pixels.
            double sum[3] = {0.0, 0.0, 0.0};
            int count[3] = {0, 0, 0};
            for (int y = std::max(r - 1, p.g0); y <= std::min(r + 1, p.g1 - 1); ++y)
                for (int x = std::max(c - 1, 0); x <= std::min(c + 1, w - 1); ++x) {
                    const int k = m.colour(y, x);
                    sum[k] += m.v(y, x) - p.g(y, x);
                    ++count[k];
                }
            const int own = m.colour(r, c);
            const float g = p.g(r, c);
            Colour& out = p.rgb[std::size_t(r - p.y0) * w + c];
            for (int k : {0, 2})
                out[std::size_t(k)] =
                    k == own ? float(m.v(r, c)) : (count[k] ? float(g + sum[k] / count[k]) : g);
            out[1] = g;
            p.lab[std::size_t(r - p.y0) * w + c] = to_lab(out);
        }
}

/// How many of the four nearest pixels look like (r, c) in the plane: a
/// lightness and a chroma step within the limits.
int homogeneity(const Plane& p, int r, int c, float light, float chroma) {
    const Colour& centre = p.lab_at(r, c);
    int n = 0;
    for (const auto& [dy, dx] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
        const Colour& q = p.lab_at(r + dy, c + dx);
        n += std::fabs(q[0] - centre[0]) <= light && chroma_distance(q, centre) <= chroma;
    }
    return n;
}

/// The limits at (r, c): the smaller of the steps that the rows'
/// interpolation makes along the row and the columns' along the column.
void limits(const Plane& rows, const Plane& cols, int r, int c, float& light, float& chroma) {
    const Colour &h = rows.lab_at(r, c), &v = cols.lab_at(r, c);
    const Colour &hl = rows.lab_at(r, c - 1), &hr = rows.lab_at(r, c + 1);
    const Colour &vu = cols.lab_at(r - 1, c), &vd = cols.lab_at(r + 1, c);
    light = std::min(std::max(std::fabs(hl[0] - h[0]), std::fabs(hr[0] - h[0])),
                     std::max(std::fabs(vu[0] - v[0]), std::fabs(vd[0] - v[0])));
    chroma = std::min(std::max(chroma_distance(hl, h), chroma_distance(hr, h)),
                      std::max(chroma_distance(vu, v), chroma_distance(vd, v)));
}

void adaptive_band(const luMosaic& m, int first, int end, unsigned short* out) {
    const int w = m.xdim(), h = m.ydim();
    Plane rows, cols;
    rows.y0 = cols.y0 = std::max(0, first - margin);
    rows.y1 = cols.y1 = std::min(h, end + margin);
    interpolate(m, 0, 1, rows);
    interpolate(m, 1, 0, cols);
    // Homogeneity of both, for the rows inside the planes' outer ones.
    const int h0 = rows.y0 + 1, h1 = rows.y1 - 1;
    std::vector<std::array<unsigned char, 2>> homog(std::size_t(std::max(0, h1 - h0)) * w);
    for (int r = h0; r < h1; ++r)
        for (int c = 1; c < w - 1; ++c) {
            float light = 0.0f, chroma = 0.0f;
            limits(rows, cols, r, c, light, chroma);
            auto& cell = homog[std::size_t(r - h0) * w + c];
            cell[0] = static_cast<unsigned char>(homogeneity(rows, r, c, light, chroma));
            cell[1] = static_cast<unsigned char>(homogeneity(cols, r, c, light, chroma));
        }
    for (int r = first; r < end; ++r)
        for (int c = 0; c < w; ++c) {
            unsigned short* px = out + 3 * (std::size_t(r) * w + c);
            if (r < margin || r >= h - margin || c < margin || c >= w - margin) {
                m.bilinear_pixel(r, c, px);
                continue;
            }
            int score[2] = {0, 0};
            for (int y = r - 1; y <= r + 1; ++y)
                for (int x = c - 1; x <= c + 1; ++x)
                    for (int d = 0; d < 2; ++d)
                        score[d] += homog[std::size_t(y - h0) * w + x][std::size_t(d)];
            const Colour &a = rows.colour(r, c), &b = cols.colour(r, c);
            for (int k = 0; k < 3; ++k) {
                const double value = score[0] > score[1] ? a[std::size_t(k)]
                                     : score[1] > score[0]
                                         ? b[std::size_t(k)]
                                         : 0.5 * (a[std::size_t(k)] + b[std::size_t(k)]);
                px[lu_sample_of(k)] = k == m.colour(r, c) ? static_cast<unsigned short>(m.v(r, c))
                                                          : lu_to_sample(value);
            }
        }
}

} // namespace

void luMosaic::adaptive(unsigned short* out, int first, int end) const {
    for (int r = first; r < end; r += band_rows)
        adaptive_band(*this, r, std::min(end, r + band_rows), out);
}
