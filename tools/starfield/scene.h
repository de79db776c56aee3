#pragma once

#include "params.h"

#include <vector>

namespace starfield {

/// Affine map from frame pixel coordinates to reference coordinates:
/// x_ref = a*x + b*y + c, y_ref = d*x + e*y + f.
struct Affine {
    double a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;

    Affine inverse() const;
    void apply(double x, double y, double& xo, double& yo) const {
        xo = a * x + b * y + c;
        yo = d * x + e * y + f;
    }
};

struct FrameGeometry {
    Affine map;
    double dx = 0, dy = 0, rotation_deg = 0, scale = 1;
    bool mirrored = false;
};

struct Star {
    double x, y, flux;
};

/// The sky of a run: the star catalogue in reference coordinates (brightest
/// first) and each frame's transform.
struct Scene {
    std::vector<Star> catalogue;
    std::vector<FrameGeometry> frames;
};

Scene make_scene(const Params& p);

/// Noiseless sky plus stars of frame k in ADU, width x height (sensor pixels).
std::vector<float> render_signal(const Params& p, const Scene& scene, int k);

/// Stars of the catalogue inside the reference frame, brightest first.
std::vector<Star> reference_stars(const Params& p, const Scene& scene);

} // namespace starfield
