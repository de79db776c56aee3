#pragma once

#include "lucore/luImageStacker.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Pixel arithmetic of the calibration on 32-bit monochrome buffers of n pixels.
namespace lu_cal {

/// a[i] += b[i] (32-bit unsigned, wrapping).
void add(std::uint32_t* a, const std::uint32_t* b, std::size_t n);
/// a[i] += b[i] - c[i] clipped at 0, or b[i] when c is null: a frame
/// corrected by c and added, as subtract() and add() in turn.
void add_corrected(std::uint32_t* a, const std::uint16_t* b, const std::uint32_t* c, std::size_t n);
/// a[i] = a[i] < b[i] ? 0 : a[i] - b[i].
void subtract(std::uint32_t* a, const std::uint32_t* b, std::size_t n);
/// a[i] = trunc(k * a[i]).
void scale(std::uint32_t* a, std::size_t n, double k);
/// trunc(sum / n), summed in double precision; 0 for an empty image.
std::uint32_t image_mean(const std::uint32_t* a, std::size_t n);
/// a[i] = min(a[i] + b[i], 2^32 - 1): bias and dark as one offset, since
/// subtracting the sum clipped at 0 equals subtracting both in turn.
void add_saturated(std::uint32_t* a, const std::uint32_t* b, std::size_t n);
/// The correction of one light: subtract `offset` when not null; then, when
/// `flat` is not null and fm != 0, where flat[i] != 0: x = fm * u[i] / flat[i]
/// and u[i] = trunc(x) when x < 65536 (else u[i] keeps its value). Runs on
/// the calling thread: lights are calibrated several at once.
void calibrate_pixels(std::uint32_t* u, const std::uint32_t* offset, const std::uint32_t* flat,
                      std::size_t n, std::uint32_t fm);

/// A set of pixel indices (row-major) as a mask, one byte per pixel.
struct HotSet {
    std::vector<std::uint8_t> mask; ///< empty when no pixel is hot
    std::size_t count = 0;

    bool empty() const { return count == 0; }
};

/// Pixels of a master dark above the hot level of the options.
HotSet detect_hot(const std::uint32_t* dark, std::size_t n,
                  const luImageStacker::calibrateOptions& options);
/// The set with the eight neighbours of every member added (indices 1 .. n - 1).
HotSet grow(const HotSet& hot, int width);
/// Replaces each hot pixel by the truncated mean of the pixels of its 5 x 5
/// block (by index offset) that lie in 0 .. n - 1 and are not hot; 0 when none.
void repair_hot(std::uint32_t* image, int width, const HotSet& hot);

} // namespace lu_cal
