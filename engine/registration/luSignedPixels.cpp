/*
 * Moves signed pixels up to 0 and back with one wrapping offset.
 */
#include "registration/luSignedPixels.h"

#include <algorithm>

std::uint32_t lu_negative_lowest(const std::uint32_t* pixels, std::size_t n) {
    std::int32_t lowest = 0;
    for (std::size_t i = 0; i < n; ++i)
        lowest = std::min(lowest, static_cast<std::int32_t>(pixels[i]));
    return static_cast<std::uint32_t>(lowest);
}

void lu_shift_values(std::uint32_t* pixels, std::size_t n, std::uint32_t by) {
    if (by == 0)
        return;
    // With a lowest of -5, `by` is 5: 0xfffffffb wraps to 0.
    for (std::size_t i = 0; i < n; ++i)
        pixels[i] += by;
}
