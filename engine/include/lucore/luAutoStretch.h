#pragma once

#include "lucore/luCoreExport.h"

#include <cstddef>
#include <cstdint>
#include <vector>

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

/// A histogram of `count` values in 65536 bins over lo..hi: bin b holds the
/// values nearest to lo + b / scale (one bin per value when the integer values
/// span fewer than 65536 steps, scale 1). Empty bins without values.
struct LUCORE_API luHistogram {
    std::vector<std::uint32_t> bins;
    std::size_t count = 0;
    double lo = 0.0;
    double hi = 0.0;
    double scale = 1.0;
};

/// The histogram of the file's values (signed when the body is, all three
/// samples of a colour image), which the auto stretch reads its statistics
/// from. False when the file has no pixels.
LUCORE_API bool lu_histogram(luImageFile& file, luHistogram& out);

/// Black point median - k * 1.4826 * MAD (not below the lowest value), white the
/// highest value, and the midtones that put the median at `target` (0..1) of the
/// output. False when the file has no pixels.
LUCORE_API bool lu_auto_stretch(luImageFile& file, luStretch& out, double target = 0.25,
                                double k = 2.8);
