#pragma once

#include "lucore/luStackMethod.h"

/// Combines the n values of one pixel (n >= 1) into one by the options'
/// method; sorts `values` in place.
///
/// - mean: the mean of all values;
/// - median: the middle value (the mean of the middle two for even n);
/// - sigma: values further than kappa standard deviations from the median
///   are dropped, again until none is, and the rest are averaged;
/// - winsor: as sigma, but the standard deviation is taken from the values
///   clamped to 1.5 sigma about the median (repeated until it settles), so
///   that one bright outlier cannot widen the band that should reject it.
float lu_combine_pixel(float* values, int n, const luStackMethodOptions& options);
