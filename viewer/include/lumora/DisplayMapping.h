#pragma once

#include <cstddef>
#include <cstdint>

class luImageBody;

/// The mapping of pixel values to 8-bit display levels: out = C + D * v,
/// truncated toward zero and clamped to 0..255, with D = 255 / (white - black)
/// and C = -black * D; equal levels are widened by one on each side first.
namespace lumora {

/// With a midtones balance other than 0.5, the value between the levels goes
/// through the midtones transfer function first: out = 255 * mtf(m, (v - black) / range).
struct LevelMap {
    LevelMap(double black, double white, double midtones = 0.5);
    /// The display level of one value.
    unsigned map(double v) const;
    bool linear() const { return m == 0.5; }
    double c = 0.0;
    double d = 0.0;
    double m = 0.5;
};

/// Maps n monochrome values to grey pixels 0xffRRGGBB and returns the sum of the
/// values; `is_signed` values are 32-bit two's complement.
std::int64_t map_mono(const std::uint32_t* src, std::uint32_t* dst, std::size_t n,
                      const LevelMap& map, bool is_signed = false);
/// Maps n pixels of blue, green, red samples to pixels 0xffRRGGBB and returns
/// the running sum of (b + g + r) * 0.33333, truncated after each pixel.
std::int64_t map_rgb(const unsigned char* src, std::uint32_t* dst, std::size_t n,
                     const LevelMap& map);
std::int64_t map_rgb16(const unsigned short* src, std::uint32_t* dst, std::size_t n,
                       const LevelMap& map);

/// Maps the body's pixels (w x h, row-major) into dst and returns the mean
/// level: the sum divided by w * h in integer division; 0 without pixels
/// (then dst is left untouched).
double map_body(luImageBody& body, std::uint32_t* dst, int w, int h, const LevelMap& map);

} // namespace lumora
