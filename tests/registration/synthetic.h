#pragma once

#include "lucore/luImageFileProxy.h"
#include "lucore/luTransform.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Synthetic star fields with a known geometry for the registration tests.
namespace regtest {

struct Star {
    double x; ///< reference position, column
    double y; ///< reference position, row
    double flux;
};

/// `count` stars spread over width x height (plus `margin` on every side),
/// fluxes spread over a factor of 30 so that the brightest are well apart.
std::vector<Star> catalogue(int count, int width, int height, int margin, unsigned seed);

/// The frame -> reference similarity: scale and rotation about the frame
/// centre, then the shift.
luTransform similarity(double dx, double dy, double degrees, double scale, int width, int height);
luTransform inverse(const luTransform& t);

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

/// Sky `background` with Gaussian stars (sigma in pixels) at the frame
/// positions of the catalogue under `frame_to_ref`, plus noise of the given
/// standard deviation (0 for none).
Frame render(const std::vector<Star>& stars, int width, int height, const luTransform& frame_to_ref,
             double sigma = 1.3, double background = 1000.0, double noise = 3.0, unsigned seed = 1);

/// An in-memory image holding the frame's pixels.
std::unique_ptr<luImageFileProxy> proxy(const Frame& frame);
/// Writes the frame as unsigned 16-bit FITS with EXPTIME; false on failure.
bool write_fits(const Frame& frame, const std::string& path, double exposure = 60.0);

/// The lines of a text, without their line feeds.
std::vector<std::string> lines(const std::string& text);

/// Largest distance over a grid covering the frame between where a and b map a point.
double max_grid_error(const luTransform& a, const luTransform& b, int width, int height);

} // namespace regtest
