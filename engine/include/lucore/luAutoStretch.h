#pragma once

#include "lucore/luCoreExport.h"

#include <cstddef>
#include <cstdint>

class luImageFile;

/// Levels that show a deep-sky frame: a robust black point, the white point and
/// the midtones balance of a midtones transfer function (0.5 is linear).
struct LUCORE_API luStretch {
    double black = 0.0;
    double white = 0.0;
    double midtones = 0.5;
};

/// The midtones transfer function: 0, m and 1 go to 0, 0.5 and 1; x in 0..1.
LUCORE_API double lu_mtf(double m, double x);

/// Median and median absolute deviation of n values, from a histogram of 65536
/// bins over lo..hi: exact for integer values that span fewer than 65536 steps,
/// within one bin otherwise. The values are signed when `is_signed`.
struct LUCORE_API luRobustStats {
    double median = 0.0;
    double mad = 0.0;
    double lo = 0.0;
    double hi = 0.0;
};
LUCORE_API luRobustStats lu_robust_stats(const std::uint32_t* values, std::size_t n,
                                         bool is_signed);
LUCORE_API luRobustStats lu_robust_stats(const unsigned short* values, std::size_t n);

/// Black point median - k * 1.4826 * MAD (not below the lowest value), white the
/// highest value, and the midtones that put the median at `target` (0..1) of the
/// output. False when the file has no pixels.
LUCORE_API bool lu_auto_stretch(luImageFile& file, luStretch& out, double target = 0.25,
                                double k = 2.8);
