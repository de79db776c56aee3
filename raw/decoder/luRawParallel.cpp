#include "luRawParallel.h"
#include "luRawVng.h"

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

// The loops below repeat LibRaw's arithmetic operation for operation (the
// same integer and float types, the same order of the terms); only the order
// in which pixels are visited changes, and no pixel reads what another writes.

namespace lucam {

namespace {

using pixel = ushort[4];

/// LibRaw's Bayer step, called with the decoder itself.
void vng_step(void* raw) {
    static_cast<ParallelRaw*>(raw)->interpolate_vng();
}

int clip16(int value) {
    return std::max(0, std::min(value, 65535));
}

/// Scaling of an image whose black level is already subtracted.
void scale_only(pixel* image, unsigned size, const float* scale_mul) {
#pragma omp parallel for schedule(static)
    for (unsigned i = 0; i < size; i++)
        for (unsigned c = 0; c < 4; c++) {
            int val = image[i][c];
            val *= scale_mul[c];
            image[i][c] = clip16(val);
        }
}

constexpr std::size_t histogram_bins = std::size_t(4) * LIBRAW_HISTOGRAM_SIZE;

/// The histograms of the image's first `colors` values, unchanged.
void count_pixel(const ushort* img, int colors, int* counts) {
    for (int c = 0; c < colors; c++)
        counts[c * LIBRAW_HISTOGRAM_SIZE + (img[c] >> 3)]++;
}

/// One pixel through the camera-to-output matrix, counted in `counts` (four
/// histograms of LIBRAW_HISTOGRAM_SIZE bins); `colors` is 3 or 4.
void convert_pixel(ushort* img, const float out_cam[3][4], int colors, int* counts) {
    float out[3];
    if (colors == 3) {
        out[0] = out_cam[0][0] * img[0] + out_cam[0][1] * img[1] + out_cam[0][2] * img[2];
        out[1] = out_cam[1][0] * img[0] + out_cam[1][1] * img[1] + out_cam[1][2] * img[2];
        out[2] = out_cam[2][0] * img[0] + out_cam[2][1] * img[1] + out_cam[2][2] * img[2];
    } else {
        out[0] = out_cam[0][0] * img[0] + out_cam[0][1] * img[1] + out_cam[0][2] * img[2] +
                 out_cam[0][3] * img[3];
        out[1] = out_cam[1][0] * img[0] + out_cam[1][1] * img[1] + out_cam[1][2] * img[2] +
                 out_cam[1][3] * img[3];
        out[2] = out_cam[2][0] * img[0] + out_cam[2][1] * img[1] + out_cam[2][2] * img[2] +
                 out_cam[2][3] * img[3];
    }
    for (int c = 0; c < 3; c++)
        img[c] = clip16(int(out[c]));
    count_pixel(img, colors, counts);
}

/// Sums the threads' counts into LibRaw's histograms.
void merge_counts(const int* counts, int threads, int (*histogram)[LIBRAW_HISTOGRAM_SIZE]) {
    int* out = histogram[0];
#pragma omp parallel for schedule(static)
    for (std::size_t bin = 0; bin < histogram_bins; bin++) {
        int total = 0;
        for (int t = 0; t < threads; t++)
            total += counts[t * histogram_bins + bin];
        out[bin] = total;
    }
}

} // namespace

void ParallelRaw::set_bayer_interpolation(process_step_callback step) {
    callbacks.interpolate_bayer_cb = step;
}

void ParallelRaw::use_parallel_vng(bool on) {
    set_bayer_interpolation(on ? &vng_step : nullptr);
}

// vng_pass() must be known to apply before lin_interpolate(): LibRaw's own
// pass starts with another lin_interpolate().
void ParallelRaw::interpolate_vng() {
    const libraw_image_sizes_t& s = imgdata.sizes;
    const unsigned filters = imgdata.idata.filters;
    const int colors = imgdata.idata.colors;
    if (!full_size_image() || !vng_supported(s.width, s.height, filters, colors)) {
        vng_interpolate();
        return;
    }
    lin_interpolate();
    if (!vng_pass(imgdata.image, s.width, s.height, filters, colors))
        throw std::bad_alloc(); // dcraw_process reports it as out of memory
}

bool ParallelRaw::full_size_image() const {
    const libraw_image_sizes_t& s = imgdata.sizes;
    return imgdata.image && !libraw_internal_data.internal_output_params.shrink &&
           s.iwidth == s.width && s.iheight == s.height;
}

// A pixel gets only the colours it lacks, each from its neighbours' own colour,
// and a pixel's own colour is never written: rows can be done in any order.
// That holds when the code table's colours are the pixels' own, as for a Bayer
// pattern (a period of 8 x 2, which divides the table's 16 x 16).
void ParallelRaw::lin_interpolate_loop(int* code, int size) {
    if (!full_size_image() || imgdata.idata.filters <= 1000 || size != 16) {
        LibRaw::lin_interpolate_loop(code, size);
        return;
    }
    const int height = imgdata.sizes.height;
    const int width = imgdata.sizes.width;
    const int colors = imgdata.idata.colors;
    pixel* image = imgdata.image;
#pragma omp parallel for schedule(static)
    for (int row = 1; row < height - 1; row++)
        for (int col = 1; col < width - 1; col++) {
            ushort* pix = image[row * width + col];
            const int* ip = code + ((((row % size) * 16) + (col % size)) * 32);
            int sum[4] = {0, 0, 0, 0};
            for (int i = *ip++; i--; ip += 3)
                sum[ip[2]] += pix[ip[0]] << ip[1];
            for (int i = colors; --i; ip += 2)
                pix[ip[0]] = sum[ip[0]] * ip[1] >> 8;
        }
}

// The decoder subtracts the black level before it scales, so the black is zero
// here; a black level still present is left to LibRaw's loop.
void ParallelRaw::scale_colors_loop(float scale_mul[4]) {
    const unsigned* cblack = imgdata.color.cblack;
    const bool black = (cblack[4] && cblack[5]) || cblack[0] || cblack[1] || cblack[2] || cblack[3];
    if (!imgdata.image || black) {
        LibRaw::scale_colors_loop(scale_mul);
        return;
    }
    scale_only(imgdata.image, imgdata.sizes.iheight * imgdata.sizes.iwidth, scale_mul);
}

void ParallelRaw::convert_to_rgb_loop(float out_cam[3][4]) {
    if (!full_size_image() || !histogram_in_parallel(out_cam))
        LibRaw::convert_to_rgb_loop(out_cam);
}

bool ParallelRaw::histogram_in_parallel(const float out_cam[3][4]) {
    int(*histogram)[LIBRAW_HISTOGRAM_SIZE] = libraw_internal_data.output_data.histogram;
    const bool raw_color = libraw_internal_data.internal_output_params.raw_color;
    const int colors = imgdata.idata.colors;
    if (!histogram || colors < 1 || colors > 4 || !(raw_color || colors >= 3))
        return false;
    const int threads = std::max(1, omp_get_max_threads());
    // Each thread clears its own counts, so that their pages are touched where they are used.
    std::unique_ptr<int[]> counts(new (std::nothrow) int[std::size_t(threads) * histogram_bins]);
    if (!counts)
        return false;
    const std::ptrdiff_t pixels = std::ptrdiff_t(imgdata.sizes.height) * imgdata.sizes.width;
    pixel* image = imgdata.image;
    int team = 1; // the runtime may give fewer threads than asked for
#pragma omp parallel num_threads(threads)
    {
        if (omp_get_thread_num() == 0)
            team = omp_get_num_threads();
        int* mine = counts.get() + std::size_t(omp_get_thread_num()) * histogram_bins;
        std::fill(mine, mine + histogram_bins, 0);
#pragma omp for schedule(static)
        for (std::ptrdiff_t i = 0; i < pixels; i++) {
            if (raw_color)
                count_pixel(image[i], colors, mine);
            else
                convert_pixel(image[i], out_cam, colors, mine);
        }
    }
    merge_counts(counts.get(), team, histogram);
    return true;
}

bool ParallelRaw::fast_copy_applies() const {
    const libraw_output_params_t& o = imgdata.params;
    const unsigned stage = imgdata.progress_flags & LIBRAW_PROGRESS_THUMB_MASK;
    return stage >= LIBRAW_PROGRESS_PRE_INTERPOLATE && libraw_internal_data.output_data.histogram &&
           full_size_image() && imgdata.sizes.flip == 0 &&
           !libraw_internal_data.internal_output_params.fuji_width && imgdata.idata.colors == 3 &&
           o.output_bps == 16 && ((o.highlight & ~2) || o.no_auto_bright) && o.bright > 0.0f;
}

bool ParallelRaw::copy_bgr16(unsigned short* out) {
    if (!fast_copy_applies())
        return false;
    // Without automatic brightness copy_mem_image takes the white point as 0x2000.
    const libraw_output_params_t& o = imgdata.params;
    gamma_curve(o.gamm[0], o.gamm[1], 2, int((0x2000 << 3) / o.bright));
    const int height = imgdata.sizes.height;
    const int width = imgdata.sizes.width;
    const ushort* curve = imgdata.color.curve;
    const pixel* image = imgdata.image;
#pragma omp parallel for schedule(static)
    for (int row = 0; row < height; row++) {
        const pixel* pix = image + std::size_t(row) * width;
        unsigned short* line = out + std::size_t(row) * width * 3;
        for (int col = 0; col < width; col++, line += 3) {
            line[0] = curve[pix[col][2]];
            line[1] = curve[pix[col][1]];
            line[2] = curve[pix[col][0]];
        }
    }
    return true;
}

} // namespace lucam
