/*
 * Builds the sky of a run and renders it without noise. make_scene draws one star catalogue in
 * reference coordinates and a transform for each frame, from separate random streams.
 * render_signal then fills in the sky gradient, maps each star into the frame through the inverse
 * transform and adds it as a Gaussian integrated over pixels. Rendering changes neither the scene
 * nor other shared state, so frames can be rendered in parallel.
 */
#include "scene.h"

#include "random.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace starfield {

namespace {

constexpr double fwhm_to_sigma = 0.42466090014400953; // 1 / (2 sqrt(2 ln 2))
constexpr double magnitude_slope = 0.35;              // counts grow as 10^(0.35 m)
constexpr double magnitude_range = 8.0;
// Separate streams: no_stars or another star count leaves the geometry as it was.
enum Stream : std::uint64_t { catalogue_stream = 1, geometry_stream = 2 };

double radians(double deg) {
    return deg * std::numbers::pi / 180.0;
}

FrameGeometry frame_geometry(const Params& p, Random& rng, bool reference) {
    FrameGeometry g;
    // Frame 0 is the reference: identity transform and no random draws.
    if (!reference) {
        g.dx = rng.uniform(-p.max_shift, p.max_shift);
        g.dy = rng.uniform(-p.max_shift, p.max_shift);
        g.rotation_deg = rng.uniform(-p.max_rotation, p.max_rotation);
        g.scale = p.max_scale > 0 ? 1.0 + rng.uniform(-p.max_scale, p.max_scale) : 1.0;
        g.mirrored = p.mirror;
    }
    // P_ref = s R(theta) M (p - centre) + centre + shift, M = x mirror when mirrored.
    const double t = radians(g.rotation_deg);
    const double m = g.mirrored ? -1.0 : 1.0;
    const double cx = (p.width - 1) / 2.0;
    const double cy = (p.height - 1) / 2.0;
    Affine& A = g.map;
    A.a = g.scale * std::cos(t) * m;
    A.b = -g.scale * std::sin(t);
    A.d = g.scale * std::sin(t) * m;
    A.e = g.scale * std::cos(t);
    // Solved so that the frame centre lands on the centre plus (dx, dy) whatever the rotation,
    // scale or mirror.
    A.c = cx + g.dx - (A.a * cx + A.b * cy);
    A.f = cy + g.dy - (A.d * cx + A.e * cy);
    return g;
}

std::vector<Star> make_catalogue(const Params& p) {
    Random rng(p.seed, catalogue_stream, 0);
    const double half_diagonal = 0.5 * std::hypot(p.width, p.height);
    // Stars are also placed outside the reference frame, so that moved frames have no empty edges.
    // With the defaults: 20 + 640 x 0.01745 + 10 = 41.2 pixels on each side, and 200 stars per
    // frame become 239 in the catalogue.
    const double margin =
        p.max_shift + half_diagonal * (radians(p.max_rotation) + p.max_scale) + 10.0;
    const double x0 = -margin, x1 = p.width - 1 + margin;
    const double y0 = -margin, y1 = p.height - 1 + margin;
    const double density = static_cast<double>(p.stars) / (double(p.width) * p.height);
    const auto n = static_cast<std::size_t>(std::lround(density * (x1 - x0) * (y1 - y0)));
    const double sigma = p.fwhm * fwhm_to_sigma;
    const double flux_max = p.peak * 2.0 * std::numbers::pi * sigma * sigma;
    const double top = std::pow(10.0, magnitude_slope * magnitude_range) - 1.0;
    std::vector<Star> stars(n);
    for (Star& s : stars) {
        // Inverse of the cumulative count 10^(0.35 m): a draw of 0 gives magnitude 0, 0.5 gives
        // 7.1 and 1 would give 8, so faint stars dominate.
        const double mag = std::log10(1.0 + rng.uniform() * top) / magnitude_slope;
        s.flux = flux_max * std::pow(10.0, -0.4 * mag);
        s.x = rng.uniform(x0, x1);
        s.y = rng.uniform(y0, y1);
    }
    std::stable_sort(stars.begin(), stars.end(),
                     [](const Star& l, const Star& r) { return l.flux > r.flux; });
    return stars;
}

/// Fraction of a unit Gaussian centred at `centre` falling in each pixel lo..lo+n-1.
void pixel_weights(double centre, double sigma, int lo, int n, std::vector<double>& w) {
    w.resize(n);
    const double k = 1.0 / (sigma * std::numbers::sqrt2);
    // Neighbouring pixels share an edge, so the erf value at an upper edge is reused as the next
    // lower one.
    double prev = std::erf((lo - 0.5 - centre) * k);
    for (int i = 0; i < n; ++i) {
        const double next = std::erf((lo + i + 0.5 - centre) * k);
        w[i] = 0.5 * (next - prev);
        prev = next;
    }
}

void add_star(const Params& p, double x, double y, double flux, std::vector<float>& img) {
    const double sigma = p.fwhm * fwhm_to_sigma;
    const double peak = flux / (2.0 * std::numbers::pi * sigma * sigma);
    // Radius at which the profile falls to about 0.05 ADU: a peak of 40000 at FWHM 3 gives
    // ceil(6.64) + 1 = 8.
    int r = static_cast<int>(std::ceil(sigma * std::sqrt(2.0 * std::log(peak / 0.05 + 1.0)))) + 1;
    r = std::clamp(r, 3, 40);
    const int xi = static_cast<int>(std::lround(x)), yi = static_cast<int>(std::lround(y));
    // xhi and yhi are exclusive; a star wholly outside leaves an empty range.
    const int xlo = std::max(xi - r, 0), xhi = std::min(xi + r + 1, p.width);
    const int ylo = std::max(yi - r, 0), yhi = std::min(yi + r + 1, p.height);
    if (xlo >= xhi || ylo >= yhi)
        return;
    thread_local std::vector<double> gx, gy;
    pixel_weights(x, sigma, xlo, xhi - xlo, gx);
    pixel_weights(y, sigma, ylo, yhi - ylo, gy);
    for (int j = ylo; j < yhi; ++j) {
        float* row = img.data() + std::size_t(j) * p.width;
        const double fy = flux * gy[j - ylo];
        for (int i = xlo; i < xhi; ++i)
            row[i] += static_cast<float>(fy * gx[i - xlo]);
    }
}

} // namespace

Affine Affine::inverse() const {
    const double det = a * e - b * d;
    Affine r;
    r.a = e / det;
    r.b = -b / det;
    r.d = -d / det;
    r.e = a / det;
    r.c = -(r.a * c + r.b * f);
    r.f = -(r.d * c + r.e * f);
    return r;
}

Scene make_scene(const Params& p) {
    Scene scene;
    if (!p.no_stars)
        scene.catalogue = make_catalogue(p);
    // One generator runs through the frames in order, so a larger count keeps the transforms of
    // the earlier ones.
    Random rng(p.seed, geometry_stream, 0);
    for (int k = 0; k < p.count; ++k)
        scene.frames.push_back(frame_geometry(p, rng, k == 0));
    return scene;
}

std::vector<float> render_signal(const Params& p, const Scene& scene, int k) {
    std::vector<float> img(std::size_t(p.width) * p.height);
    // Sky rises by sky_gradient across x and half that down y; the 0.75 offset below keeps the
    // mean at p.sky. With 600 and 0.05 it runs from 577.5 to 622.5.
    const double gx = p.sky_gradient / std::max(p.width - 1, 1);
    const double gy = 0.5 * p.sky_gradient / std::max(p.height - 1, 1);
    for (int y = 0; y < p.height; ++y) {
        float* row = img.data() + std::size_t(y) * p.width;
        for (int x = 0; x < p.width; ++x)
            row[x] = static_cast<float>(p.sky * (1.0 + gx * x + gy * y - 0.75 * p.sky_gradient));
    }
    const Affine to_frame = scene.frames[k].map.inverse();
    for (const Star& s : scene.catalogue) {
        double x, y;
        to_frame.apply(s.x, s.y, x, y);
        add_star(p, x, y, s.flux, img);
    }
    return img;
}

std::vector<Star> reference_stars(const Params& p, const Scene& scene) {
    std::vector<Star> inside;
    for (const Star& s : scene.catalogue)
        if (s.x >= 0 && s.y >= 0 && s.x <= p.width - 1 && s.y <= p.height - 1)
            inside.push_back(s);
    return inside;
}

} // namespace starfield
