#include "lucore/luFrameQuality.h"

#include "lucore/luAutoStretch.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <numbers>
#include <vector>

namespace {

/// Stars whose shape enters the medians, and how many of the brightest are
/// tried to find them (the very brightest are often saturated).
constexpr int measured_stars = 50;
constexpr int tried_stars = 200;
/// Stars wider than this are not measured.
constexpr double widest_fwhm = 25.0;
/// FWHM over sigma of a Gaussian, 2 sqrt(2 ln 2).
constexpr double fwhm_per_sigma = 2.3548200450309493;
/// Rounds of the adaptive moments; a Gaussian star settles in a few, a
/// blend of two may never.
constexpr int max_iterations = 20;
/// Pixels, about, that the sky's median and MAD are taken from.
constexpr std::size_t sky_samples = std::size_t(1) << 18;

/// A view of the frame with reads limited to its pixels.
struct Pixels {
    const std::uint32_t* p;
    int w;
    int h;
    double at(int x, int y) const { return double(p[std::size_t(y) * std::size_t(w) + x]); }
    bool holds(int x0, int y0, int x1, int y1) const {
        return x0 >= 0 && y0 >= 0 && x1 < w && y1 < h;
    }
};

double median_of(std::vector<double>& v) {
    if (v.empty())
        return 0.0;
    const auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    if (v.size() % 2 == 1)
        return *mid;
    return 0.5 * (*mid + *std::max_element(v.begin(), mid));
}

/// The median of the pixels at distances r0 .. r1 from (x, y); the caller
/// makes sure the ring lies inside the frame.
double ring_median(const Pixels& f, int x, int y, double r0, double r1) {
    std::vector<double> ring;
    const int reach = int(std::ceil(r1));
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const double r2 = double(dx * dx + dy * dy);
            if (r2 >= r0 * r0 && r2 <= r1 * r1)
                ring.push_back(f.at(x + dx, y + dy));
        }
    return median_of(ring);
}

/// A flat top: five or more of the 5 x 5 pixels round the peak within half
/// a percent of its height over `sky` (an unsaturated star centred on a
/// pixel corner has four).
bool saturated(const Pixels& f, int x, int y, double sky) {
    double top = 0.0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            top = std::max(top, f.at(x + dx, y + dy));
    const double flat = sky + 0.995 * (top - sky);
    int near = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            near += f.at(x + dx, y + dy) >= flat ? 1 : 0;
    return top > sky && near >= 5;
}

/// A first FWHM from the area above half the peak over `sky` within 12
/// pixels of (x, y).
double half_peak_width(const Pixels& f, int x, int y, double sky) {
    const double half = sky + 0.5 * (f.at(x, y) - sky);
    int area = 0;
    for (int dy = -12; dy <= 12; ++dy)
        for (int dx = -12; dx <= 12; ++dx)
            area += f.at(x + dx, y + dy) >= half ? 1 : 0;
    return 2.0 * std::sqrt(double(area) / std::numbers::pi);
}

/// A symmetric 2 x 2 matrix (xx, xy, yy).
struct Shape {
    double xx;
    double xy;
    double yy;
    double det() const { return xx * yy - xy * xy; }
    Shape inverse() const {
        const double d = det();
        return {yy / d, -xy / d, xx / d};
    }
    Shape minus(const Shape& o) const { return {xx - o.xx, xy - o.xy, yy - o.yy}; }
    bool positive() const { return xx > 0.0 && det() > 0.0; }
};

/// The next weight from the weighted covariance m under the weight c: the
/// covariance C of the Gaussian star that gives m, (m^-1 - c^-1)^-1, which
/// settles a Gaussian star at once; 2 m (the fixed point's own step, slower
/// but always a covariance) when noise leaves no such C.
Shape next_weight(const Shape& m, const Shape& c) {
    if (m.positive()) {
        const Shape implied = m.inverse().minus(c.inverse());
        if (implied.positive())
            return implied.inverse();
    }
    return {2.0 * m.xx, 2.0 * m.xy, 2.0 * m.yy};
}

/// Adaptive moments: the weight is the Gaussian of covariance `c` round
/// (cx, cy); for a Gaussian star of covariance C the weighted covariance is
/// m = (C^-1 + c^-1)^-1, and the weight settles where c = C = 2 m. False
/// when the weighted flux vanishes or the shape leaves the plausible range.
bool settle(const Pixels& f, double sky, double& cx, double& cy, Shape& c) {
    const double widest = std::pow(widest_fwhm / fwhm_per_sigma, 2);
    const double x_start = cx, y_start = cy;
    for (int i = 0; i < max_iterations; ++i) {
        if (std::hypot(cx - x_start, cy - y_start) > 2.0)
            return false;
        if (!c.positive() || c.xx > widest || c.yy > widest)
            return false;
        const double det = c.det();
        const double ixx = c.yy / det, ixy = -c.xy / det, iyy = c.xx / det;
        const int reach = int(std::ceil(4.0 * std::sqrt(std::max(c.xx, c.yy))));
        const int x0 = int(std::lround(cx)), y0 = int(std::lround(cy));
        if (!f.holds(x0 - reach, y0 - reach, x0 + reach, y0 + reach))
            return false;
        double s0 = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
        for (int y = y0 - reach; y <= y0 + reach; ++y)
            for (int x = x0 - reach; x <= x0 + reach; ++x) {
                const double dx = x - cx, dy = y - cy;
                const double q = ixx * dx * dx + 2.0 * ixy * dx * dy + iyy * dy * dy;
                if (q > 16.0)
                    continue;
                const double v = (f.at(x, y) - sky) * std::exp(-0.5 * q);
                s0 += v;
                sx += v * dx;
                sy += v * dy;
                sxx += v * dx * dx;
                sxy += v * dx * dy;
                syy += v * dy * dy;
            }
        if (!(s0 > 0.0))
            return false;
        const double mx = sx / s0, my = sy / s0;
        const Shape m{sxx / s0 - mx * mx, sxy / s0 - mx * my, syy / s0 - my * my};
        const Shape next = next_weight(m, c);
        cx += mx;
        cy += my;
        const double change =
            std::abs(next.xx - c.xx) + std::abs(next.yy - c.yy) + std::abs(next.xy - c.xy);
        c = next;
        if (change < 1e-4 * (c.xx + c.yy) && std::abs(mx) + std::abs(my) < 1e-3)
            return c.positive();
    }
    return false;
}

struct StarShape {
    double fwhm;
    double roundness;
};

/// The shape of the star detected at (x, y); false when it cannot be measured.
bool measure_star(const Pixels& f, double x, double y, StarShape& out) {
    const int ix = int(std::lround(x)), iy = int(std::lround(y));
    if (!f.holds(ix - 12, iy - 12, ix + 12, iy + 12))
        return false;
    const double rough_sky = ring_median(f, ix, iy, 9.0, 12.0);
    if (saturated(f, ix, iy, rough_sky))
        return false;
    const double first = std::max(1.0, half_peak_width(f, ix, iy, rough_sky));
    if (first > widest_fwhm)
        return false;
    const double inner = std::max(6.0, 3.0 * first);
    const int reach = int(std::ceil(inner + 4.0));
    if (!f.holds(ix - reach, iy - reach, ix + reach, iy + reach))
        return false;
    const double sky = ring_median(f, ix, iy, inner, inner + 4.0);
    const double s2 = std::pow(first / fwhm_per_sigma, 2);
    Shape c{s2, 0.0, s2};
    double cx = ix, cy = iy;
    if (!settle(f, sky, cx, cy, c) || std::hypot(cx - x, cy - y) > 2.0)
        return false;
    const double mean = 0.5 * (c.xx + c.yy);
    const double spread = std::sqrt(0.25 * (c.xx - c.yy) * (c.xx - c.yy) + c.xy * c.xy);
    const double major = mean + spread, minor = mean - spread;
    if (!(minor > 0.0))
        return false;
    out.fwhm = fwhm_per_sigma * std::pow(major * minor, 0.25);
    out.roundness = std::sqrt(minor / major);
    return out.fwhm <= widest_fwhm;
}

/// Median and MAD of the pixels, from every row when there are at most
/// `sky_samples` pixels, else from evenly spaced rows that hold about as many.
luRobustStats sky_stats(const std::uint32_t* pixels, int w, int h) {
    const std::size_t row = std::size_t(w), n = row * std::size_t(h);
    if (n <= sky_samples)
        return lu_robust_stats(pixels, n, false);
    const std::size_t stride = (n + sky_samples - 1) / sky_samples;
    std::vector<std::uint32_t> sample;
    sample.reserve(n / stride + row);
    for (std::size_t y = 0; y < std::size_t(h); y += stride)
        sample.insert(sample.end(), pixels + y * row, pixels + (y + 1) * row);
    return lu_robust_stats(sample.data(), sample.size(), false);
}

} // namespace

luFrameQuality lu_frame_quality(const std::uint32_t* pixels, int w, int h, luStarMap& map) {
    luFrameQuality q;
    q.stars = int(map.star_size());
    if (!pixels || w <= 0 || h <= 0)
        return q;
    const luRobustStats stats = sky_stats(pixels, w, h);
    q.sky = stats.median;
    q.noise = 1.4826 * stats.mad;
    std::list<luStarMap::luStar*> bright;
    map.bright_stars(bright, tried_stars);
    const Pixels frame{pixels, w, h};
    std::vector<double> fwhm, roundness;
    for (const luStarMap::luStar* s : bright) {
        StarShape shape{};
        if (!measure_star(frame, s->x(), s->y(), shape))
            continue;
        fwhm.push_back(shape.fwhm);
        roundness.push_back(shape.roundness);
        if (int(fwhm.size()) == measured_stars)
            break;
    }
    q.measured = int(fwhm.size());
    q.fwhm = median_of(fwhm);
    q.roundness = median_of(roundness);
    return q;
}
