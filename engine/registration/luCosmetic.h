#pragma once

#include <cstdint>
#include <memory>

/// A copy of the w x h pixels with every single-pixel peak (a hot pixel or a
/// cosmic-ray hit) replaced by the median of its 8 neighbours, for star
/// detection only. A pixel is such a peak when it is above all 8 neighbours
/// by more than three times the brightest neighbour's rise over their median:
/// a star, even a sharp one, spreads a third of its peak or more onto the
/// pixels next to it. The outermost rows and columns are copied as they are.
std::unique_ptr<std::uint32_t[]> lu_without_single_peaks(const std::uint32_t* pixels, int w, int h);
