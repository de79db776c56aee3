#pragma once

#include <libraw/libraw.h>

// LibRaw with its hottest per-pixel loops spread over the cores. Each loop
// computes what LibRaw's own computes, bit for bit; wherever a condition under
// which that was shown does not hold, LibRaw's own loop runs instead.
namespace lucam {

class ParallelRaw : public LibRaw {
public:
    /// Installs the de-mosaic of Bayer data that replaces LibRaw's choice by
    /// quality (called with this object, after scaling and before the colour
    /// conversion); null gives the choice back to LibRaw.
    void set_bayer_interpolation(process_step_callback step);

    /// With `on`, VNG (quality 1) de-mosaics Bayer data through vng_pass(),
    /// on every core; without, LibRaw chooses by quality as it does.
    void use_parallel_vng(bool on);

    /// LibRaw's VNG de-mosaic as vng_pass() computes it, or LibRaw's own
    /// where vng_pass() does not apply.
    void interpolate_vng();

    /// Copies the processed image as copy_mem_image(out, width * 6, 1) does,
    /// rows in parallel: 16-bit blue, green, red through the output curve.
    /// False, with `out` untouched, when the image is not one this copy was
    /// shown for (rotated, Fuji's layout, not three colours, other output
    /// settings); copy_mem_image is then the way.
    bool copy_bgr16(unsigned short* out);

protected:
    void lin_interpolate_loop(int* code, int size) override;
    void scale_colors_loop(float scale_mul[4]) override;
    void convert_to_rgb_loop(float out_cam[3][4]) override;

private:
    bool full_size_image() const;
    bool fast_copy_applies() const;
    bool histogram_in_parallel(const float out_cam[3][4]);
};

} // namespace lucam
