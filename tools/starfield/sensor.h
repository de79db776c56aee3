#pragma once

#include "params.h"

#include <vector>

namespace starfield {

struct HotPixel {
    int x, y;
    double rate; ///< ADU per second
};

/// The camera behind every frame of a seed: hot pixels at fixed positions and
/// the flat-field response (vignetting). Sensor pixels, unbinned.
struct Sensor {
    std::vector<HotPixel> hot;
    std::vector<float> response; ///< empty when the response is 1 everywhere
    double response_mean = 1.0;
};

/// Hot pixels depend only on the seed, the sensor size and their number; the
/// response on the size and the vignetting.
Sensor make_sensor(const Params& p, bool with_response);

} // namespace starfield
