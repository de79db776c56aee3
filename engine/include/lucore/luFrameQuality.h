#pragma once

#include "lucore/luCoreExport.h"
#include "lucore/luStarMap.h"

#include <cstdint>

/// How good one frame is for stacking: how many stars the detection found,
/// the median shape of its brightest unsaturated stars, and the level and
/// noise of its sky.
struct LUCORE_API luFrameQuality {
    int stars = 0;          ///< stars the detection found
    int measured = 0;       ///< stars whose shape entered the medians
    double fwhm = 0.0;      ///< median FWHM in pixels (0 when no star was measured)
    double roundness = 0.0; ///< median minor / major axis ratio, 1 for round stars
    double sky = 0.0;       ///< median of the pixels
    double noise = 0.0;     ///< their median absolute deviation as a Gaussian sigma (1.4826 MAD)
    bool has_shape() const { return measured > 0; }
};

/// Measures the w x h monochrome pixels with the stars that `map` found on them.
///
/// Every star is measured by adaptive Gaussian-weighted moments on its pixels
/// less the median of a ring around it: the weight takes the shape of the
/// star until the two agree, and then equals it for a Gaussian star. A
/// star's FWHM is that of the round Gaussian of the same area (the geometric
/// mean of its major and minor axes); roundness is the minor axis over the
/// major. At most the 50 brightest stars count; flat-topped (saturated)
/// stars, stars too close to the border and fits that do not settle are
/// left out.
LUCORE_API luFrameQuality lu_frame_quality(const std::uint32_t* pixels, int w, int h,
                                           luStarMap& map);
