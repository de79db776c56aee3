#include "luRawDecoder.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

namespace lucam {

namespace {

constexpr int blue = 0;
constexpr int green = 1;
constexpr int red = 2;

/// Sample of the filter colour at (row mod 2, column mod 2) for the four raw options.
constexpr int pattern[4][2][2] = {
    {{blue, green}, {green, red}}, // RAW_BGGR
    {{green, red}, {blue, green}}, // RAW_GRBG
    {{green, blue}, {red, green}}, // RAW_GBRG
    {{red, green}, {green, blue}}, // RAW_RGGB
};

/// Room for the samples; zeroed when the caller fills only some of them.
unsigned short* new_samples(int xdim, int ydim, int channels, bool zeroed) {
    if (xdim < 1 || ydim < 1)
        return nullptr;
    const std::size_t n = std::size_t(xdim) * std::size_t(ydim) * std::size_t(channels);
    return zeroed ? new (std::nothrow) unsigned short[n]() : new (std::nothrow) unsigned short[n];
}

/// One value per pixel (a colour filter array or a monochrome sensor): the
/// value goes into the sample that the option's pattern names.
void lay_out_mosaic(const ushort (*image)[4], int opt, int xdim, int ydim, unsigned short* out) {
    for (int row = 0; row < ydim; ++row) {
        const int* colours = pattern[opt][row & 1];
        for (int col = 0; col < xdim; ++col, ++image, out += 3) {
            const ushort* v = *image;
            out[colours[col & 1]] = std::max(std::max(v[0], v[1]), std::max(v[2], v[3]));
        }
    }
}

/// Sample of the decoder's colour letter; -1 for a colour that is not red, green or blue.
int sample_of(char letter) {
    switch (letter) {
    case 'R':
        return red;
    case 'G':
        return green;
    case 'B':
        return blue;
    default:
        return -1;
    }
}

/// Several values per pixel (linear DNG, Foveon): there is no mosaic, so each
/// pixel keeps its own red, green and blue values, unscaled.
void copy_colours(const ushort (*image)[4], const libraw_iparams_t& id, std::size_t pixels,
                  unsigned short* out) {
    const int colors = std::clamp(id.colors, 1, 4);
    int samples[4];
    for (int c = 0; c < colors; ++c)
        samples[c] = sample_of(id.cdesc[c]);
    for (std::size_t i = 0; i < pixels; ++i, out += 3)
        for (int c = 0; c < colors; ++c)
            if (samples[c] >= 0)
                out[samples[c]] = image[i][c];
}

} // namespace

unsigned short* sensor_layout(LibRaw& raw, luRawFile::bayer_opt opt, int& xdim, int& ydim,
                              int& code) {
    code = raw.raw2image();
    if (code != LIBRAW_SUCCESS)
        return nullptr;
    code = LIBRAW_UNSPECIFIED_ERROR;
    if (!raw.imgdata.image)
        return nullptr;
    xdim = raw.imgdata.sizes.iwidth;
    ydim = raw.imgdata.sizes.iheight;
    code = LIBRAW_UNSUFFICIENT_MEMORY;
    unsigned short* out = new_samples(xdim, ydim, 3, true);
    if (!out)
        return nullptr;
    code = LIBRAW_SUCCESS;
    const ushort(*image)[4] = raw.imgdata.image;
    if (raw.imgdata.rawdata.raw_image)
        lay_out_mosaic(image, opt, xdim, ydim, out);
    else
        copy_colours(image, raw.imgdata.idata, std::size_t(xdim) * std::size_t(ydim), out);
    return out;
}

unsigned short* demosaiced(ParallelRaw& raw, int& xdim, int& ydim, int& code) {
    code = raw.dcraw_process();
    if (code != LIBRAW_SUCCESS)
        return nullptr;
    int colors = 0;
    int bps = 0;
    raw.get_mem_image_format(&xdim, &ydim, &colors, &bps);
    code = LIBRAW_UNSPECIFIED_ERROR;
    if (bps != 16 || (colors != 1 && colors != 3))
        return nullptr;
    code = LIBRAW_UNSUFFICIENT_MEMORY;
    // The decoder's image fills every sample.
    std::unique_ptr<unsigned short[]> out(new_samples(xdim, ydim, 3, false));
    if (!out)
        return nullptr;
    if (!raw.copy_bgr16(out.get())) {
        code = raw.copy_mem_image(out.get(), xdim * colors * 2, 1);
        if (code != LIBRAW_SUCCESS)
            return nullptr;
    }
    code = LIBRAW_SUCCESS;
    if (colors == 1) {
        // A monochrome sensor: the grey values fill the first third; spread them
        // from the end so that nothing is overwritten before it is read.
        const std::size_t n = std::size_t(xdim) * std::size_t(ydim);
        for (std::size_t i = n; i-- > 0;)
            out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = out[i];
    }
    return out.release();
}

} // namespace lucam
