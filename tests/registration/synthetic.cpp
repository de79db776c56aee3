/*
 * Builds artificial frames whose geometry is known exactly, so that a fitted transform can be
 * compared with the true one. A catalogue gives star positions in reference coordinates,
 * similarity describes how a frame maps onto the reference, and render applies the inverse of that
 * map to place the stars in the frame. The result goes on as an in-memory image or a FITS file,
 * and max_grid_error measures how far two transforms disagree.
 */
#include "synthetic.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

namespace regtest {

std::vector<Star> catalogue(int count, int width, int height, int margin, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> ux(-margin, width + margin);
    std::uniform_real_distribution<double> uy(-margin, height + margin);
    std::uniform_real_distribution<double> mag(0.0, 1.0);
    std::vector<Star> stars;
    for (int i = 0; i < count; ++i)
        stars.push_back({ux(rng), uy(rng), 2000.0 * std::pow(30.0, mag(rng))});
    return stars;
}

luTransform similarity(double dx, double dy, double degrees, double scale, int width, int height) {
    const double t = degrees * M_PI / 180.0;
    const double a = scale * std::cos(t), d = scale * std::sin(t);
    const double cx = 0.5 * (width - 1), cy = 0.5 * (height - 1);
    // The offsets make the centre map to itself plus (dx, dy). For a 101 x 101 frame turned by 90
    // degrees they are 100 and 0, and (60, 50) goes to (50, 60).
    return luTransform(a, -d, cx - a * cx + d * cy + dx, d, a, cy - d * cx - a * cy + dy);
}

luTransform inverse(const luTransform& t) {
    // Must not be zero; for a similarity it is the scale squared.
    const double det = t.a() * t.e() - t.b() * t.d();
    const double a = t.e() / det, b = -t.b() / det, d = -t.d() / det, e = t.a() / det;
    return luTransform(a, b, -(a * t.c() + b * t.f()), d, e, -(d * t.c() + e * t.f()));
}

Frame render(const std::vector<Star>& stars, int width, int height, const luTransform& frame_to_ref,
             double sigma, double background, double noise, unsigned seed) {
    std::vector<double> sky(std::size_t(width) * height, background);
    const luTransform to_frame = inverse(frame_to_ref);
    // For sigma 1.3 this is 6, a box of 13 x 13 pixels per star, clipped at the frame edges.
    const int reach = int(std::ceil(4 * sigma));
    const double norm = 1.0 / (2 * M_PI * sigma * sigma);
    for (const Star& s : stars) {
        const double fx = to_frame.x(s.x, s.y), fy = to_frame.y(s.x, s.y);
        const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
        for (int y = std::max(0, y0 - reach); y <= std::min(height - 1, y0 + reach); ++y)
            for (int x = std::max(0, x0 - reach); x <= std::min(width - 1, x0 + reach); ++x) {
                const double r2 = (x - fx) * (x - fx) + (y - fy) * (y - fy);
                sky[std::size_t(y) * width + x] +=
                    s.flux * norm * std::exp(-r2 / (2 * sigma * sigma));
            }
    }
    std::mt19937 rng(seed);
    // The distribution needs a positive deviation, so 1.0 stands in when noise is off; it is then
    // never drawn from.
    std::normal_distribution<double> gauss(0.0, noise > 0 ? noise : 1.0);
    Frame f{width, height, std::vector<std::uint32_t>(sky.size())};
    for (std::size_t i = 0; i < sky.size(); ++i) {
        const double v = sky[i] + (noise > 0 ? gauss(rng) : 0.0);
        // Clamping comes before the conversion because a negative double has no defined unsigned
        // value, and it keeps pixels within the 16 bits write_fits stores.
        f.pixels[i] = std::uint32_t(std::clamp(std::round(v), 0.0, 65535.0));
    }
    return f;
}

std::unique_ptr<luImageFileProxy> proxy(const Frame& frame) {
    auto image = std::make_unique<luImageFileProxy>();
    image->proxy_body()->set_image(frame.pixels.data(), frame.width, frame.height);
    return image;
}

bool write_fits(const Frame& frame, const std::string& path, double exposure) {
    auto image = proxy(frame);
    luImageOptions options(0.0, 0.0, bitpix_uint16);
    options.set_exposure(exposure, "[seconds] exposure");
    return image->save(path, &options);
}

double max_grid_error(const luTransform& a, const luTransform& b, int width, int height) {
    double worst = 0.0;
    for (int i = 0; i <= 8; ++i)
        for (int j = 0; j <= 8; ++j) {
            const double x = (width - 1) * j / 8.0, y = (height - 1) * i / 8.0;
            // The difference of two affine maps is largest at a corner, and the grid includes all
            // four.
            worst = std::max(worst, std::hypot(a.x(x, y) - b.x(x, y), a.y(x, y) - b.y(x, y)));
        }
    return worst;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

} // namespace regtest
