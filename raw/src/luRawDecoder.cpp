#include "luRawDecoder.h"

#include <utility>

namespace lucam {

SharedDecoder::SharedDecoder() {
    // The library reports through return codes; its default handlers would
    // print to standard error.
    raw.set_memerror_handler(nullptr, nullptr);
    raw.set_dataerror_handler(nullptr, nullptr);
}

SharedDecoder& shared_decoder() {
    static SharedDecoder decoder;
    return decoder;
}

bool is_raw_option(luRawFile::bayer_opt opt) {
    return opt >= luRawFile::RAW_BGGR && opt <= luRawFile::RAW_RGGB;
}

namespace {

int quality(luRawFile::bayer_opt opt) {
    if (opt == luRawFile::Debayer_bilinear)
        return 0;
    if (opt == luRawFile::Debayer_gradients)
        return 1;
    return 3;
}

} // namespace

void apply_settings(LibRaw& raw, luRawFile::bayer_opt opt) {
    libraw_output_params_t& p = raw.imgdata.params;
    p.user_qual = quality(opt);
    // Linear 16-bit output whose scaling never depends on the picture.
    p.output_bps = 16;
    p.no_auto_bright = 1;
    p.gamm[0] = 1.0;
    p.gamm[1] = 1.0;
    p.adjust_maximum_thr = 0.0f;
    // The camera's default multipliers, sRGB.
    p.use_camera_wb = 0;
    p.use_auto_wb = 0;
    p.output_color = 1;
    // Keep the sensor's geometry so that calibration frames line up.
    p.user_flip = 0;
}

void predicted_size(LibRaw& raw, luRawFile::bayer_opt opt, int& xdim, int& ydim) {
    if (is_raw_option(opt)) {
        xdim = raw.imgdata.sizes.width;
        ydim = raw.imgdata.sizes.height;
        return;
    }
    int colors = 0;
    int bps = 0;
    raw.get_mem_image_format(&xdim, &ydim, &colors, &bps);
    // The format follows the file's orientation until processing puts user_flip in its place.
    if (raw.imgdata.sizes.flip & 4)
        std::swap(xdim, ydim);
}

} // namespace lucam
