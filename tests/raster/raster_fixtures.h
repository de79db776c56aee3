#pragma once

#include "lucore/luImageFile.h"

#include <memory>
#include <string>
#include <vector>

// Shared helpers of the raster tests: known pictures, files written by
// ImageMagick and Pillow, and what Pillow reads back from a file.
namespace rastertest {

/// Interleaved red, green, blue bytes of an xdim x ydim picture, top row
/// first, with a different value in every sample.
std::string rgb_pattern(int xdim, int ydim, int seed = 0);
/// Interleaved 16-bit red, green, blue samples (native byte order).
std::vector<unsigned short> rgb16_pattern(int xdim, int ydim);

/// Runs ImageMagick's convert with the arguments; true when it succeeded.
bool magick(const std::vector<std::string>& args);

/// What Pillow decodes from a file.
struct Pillow {
    bool ok = false;
    int xdim = 0;
    int ydim = 0;
    std::string mode; ///< Pillow's mode ("RGB", "L", ...)
    std::string rgb;  ///< the picture as red, green, blue bytes, top row first
    std::string info; ///< further facts the snippet printed
};
/// Decodes `path` with Pillow; `extra` is Python that may print facts about `im`.
Pillow pillow_read(const std::string& path, const std::string& extra = {});

/// The picture of an 8-bit colour body as red, green, blue bytes.
std::string body_rgb(luImageFile& file);

/// Opens through the factory; null when it failed.
std::unique_ptr<luImageFile> open(const std::string& path);
/// The value of the first pair with `key` in the process-wide error header, or "".
std::string error_value(const std::string& key);

/// Largest absolute difference and mean absolute difference of two byte strings.
struct Difference {
    int max = 0;
    double mean = 0.0;
};
Difference compare(const std::string& a, const std::string& b);

} // namespace rastertest
