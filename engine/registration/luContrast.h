#pragma once

#include <cstdint>
#include <list>
#include <string>

class luProcessCallback;

/// How sharp a frame without point stars is: the mean square of the
/// Laplacian of the frame binned 2 x 2 (the binning keeps the pixel noise
/// from outweighing the detail). Larger is sharper; 0 for frames smaller
/// than 6 x 6 pixels.
double lu_contrast(const std::uint32_t* pixels, int w, int h);

/// The position in `files` of the sharpest frame by lu_contrast (the first
/// of equals; unreadable frames never), one step() per frame; -1 when the
/// run was cancelled meanwhile or no frame could be read.
int lu_sharpest_frame(const std::list<std::string>& files, bool resample,
                      luProcessCallback* callback);
