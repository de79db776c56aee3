/*
 * Describes the camera of a run: where its hot pixels are, their rates, and how much of the light
 * each pixel keeps. make_sensor depends on the parameters and the seed, not on a frame number, so
 * one result serves the whole run and generate.cpp applies it to each frame.
 */
#include "sensor.h"

#include "random.h"

#include <cmath>
#include <set>
#include <utility>

namespace starfield {

namespace {

constexpr std::uint64_t hot_stream = 3;
constexpr double hot_rate_min = 200.0; // ADU/s, log-uniform between the two
constexpr double hot_rate_max = 2000.0;

std::vector<HotPixel> make_hot(const Params& p) {
    Random rng(p.seed, hot_stream, 0);
    std::set<std::pair<int, int>> seen;
    std::vector<HotPixel> hot;
    const long long pixels = static_cast<long long>(p.width) * p.height;
    // Capped at the sensor area; otherwise the loop below could never find enough distinct
    // positions.
    const int wanted = static_cast<int>(std::min<long long>(p.hot, pixels));
    while (static_cast<int>(hot.size()) < wanted) {
        const int x = static_cast<int>(rng.below(p.width));
        const int y = static_cast<int>(rng.below(p.height));
        const double rate = std::exp(rng.uniform(std::log(hot_rate_min), std::log(hot_rate_max)));
        // A repeated position is drawn again, and its rate is dropped with it.
        if (seen.insert({x, y}).second)
            hot.push_back({x, y, rate});
    }
    return hot;
}

/// 1 / (1 + k u^2)^2 with u the distance from the centre relative to the
/// corner: 1 at the centre, 1 - vignetting in the corners.
std::vector<float> vignetting(const Params& p, double& mean) {
    std::vector<float> r(std::size_t(p.width) * p.height);
    const double cx = (p.width - 1) / 2.0, cy = (p.height - 1) / 2.0;
    const double corner2 = std::max(cx * cx + cy * cy, 1.0);
    // Solves (1 + k)^-2 = 1 - vignetting for the corner: 0.3 gives k = 0.195.
    const double k = 1.0 / std::sqrt(1.0 - p.vignetting) - 1.0;
    double sum = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const double u2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / corner2;
            const double v = 1.0 / ((1.0 + k * u2) * (1.0 + k * u2));
            r[std::size_t(y) * p.width + x] = static_cast<float>(v);
            // Sums the stored float, so the mean belongs to the table as it is used.
            sum += static_cast<float>(v);
        }
    mean = sum / static_cast<double>(r.size());
    return r;
}

} // namespace

Sensor make_sensor(const Params& p, bool with_response) {
    Sensor s;
    s.hot = make_hot(p);
    // An empty response means no vignetting; expected_counts then skips the multiplication.
    if (with_response && p.vignetting > 0)
        s.response = vignetting(p, s.response_mean);
    return s;
}

} // namespace starfield
