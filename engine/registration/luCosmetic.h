#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

/// Pixels to change: (index, value) pairs.
using luPixelPatch = std::vector<std::pair<std::size_t, std::uint32_t>>;

/// The single-pixel peaks (hot pixels, cosmic-ray hits) of the w x h pixels,
/// each with the median of its 8 neighbours. A pixel is such a peak when its
/// rise over the faintest neighbour is more than four times the brightest
/// neighbour's (a star of FWHM 1.7 px or more spreads over a quarter of its
/// peak onto the pixels next to it) and it is above the brightest by more
/// than 3 sigma of the frame's noise. The outermost rows and columns are
/// left out.
luPixelPatch lu_single_peaks(const std::uint32_t* pixels, int w, int h);

/// How far a single-pixel peak rises at least over its brightest neighbour:
/// 3 sigma of the frame's noise, rounded up.
std::uint64_t lu_peak_rise(const std::uint32_t* pixels, int w, int h);

/// Swaps the patch's values with the pixels': applied twice, the pixels are
/// as they were.
void lu_swap_patch(std::uint32_t* pixels, luPixelPatch& patch);
