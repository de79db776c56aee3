#include "luRawDecoder.h"

#include <cstdio>

namespace lucam {

namespace {

/// Called by the decoder between and within its steps; non-zero stops it.
int keep_going(void* data, LibRaw_progress, int, int) {
    const auto* decoder = static_cast<const SharedDecoder*>(data);
    return decoder->stop.load() || luRawFile::cancel_requested() ? 1 : 0;
}

} // namespace

SharedDecoder::SharedDecoder() {
    // The library reports through return codes; its default handlers would
    // print to standard error.
    raw.set_memerror_handler(nullptr, nullptr);
    raw.set_dataerror_handler(nullptr, nullptr);
    raw.set_progress_handler(keep_going, this);
}

SharedDecoder& shared_decoder() {
    static SharedDecoder decoder;
    return decoder;
}

int open_in_memory(SharedDecoder& d, const std::string& path) {
    constexpr std::size_t largest = std::size_t(1) << 30;
    d.file.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return d.raw.open_file(path.c_str());
    std::size_t size = 0;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long end = std::ftell(f);
        size = end > 0 ? std::size_t(end) : 0;
    }
    bool read = size > 0 && size <= largest && std::fseek(f, 0, SEEK_SET) == 0;
    if (read) {
        d.file.resize(size);
        read = std::fread(d.file.data(), 1, size, f) == size;
    }
    std::fclose(f);
    if (!read) {
        d.file.clear();
        return d.raw.open_file(path.c_str());
    }
    return d.raw.open_buffer(d.file.data(), d.file.size());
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

void apply_settings(ParallelRaw& raw, luRawFile::bayer_opt opt) {
    apply_settings(static_cast<LibRaw&>(raw), opt);
    raw.use_parallel_vng(opt == luRawFile::Debayer_gradients);
}

void predicted_size(LibRaw& raw, luRawFile::bayer_opt opt, int& xdim, int& ydim) {
    if (is_raw_option(opt)) {
        xdim = raw.imgdata.sizes.width;
        ydim = raw.imgdata.sizes.height;
        return;
    }
    // Fuji's rotated sensors and non-square pixels change the processed size;
    // user_flip 0 keeps the sensor's orientation.
    raw.adjust_sizes_info_only();
    xdim = raw.imgdata.sizes.iwidth;
    ydim = raw.imgdata.sizes.iheight;
}

std::string implausible_sensor(const LibRaw& raw, std::uint64_t file_bytes) {
    const std::uint64_t width = raw.imgdata.sizes.raw_width;
    const std::uint64_t height = raw.imgdata.sizes.raw_height;
    const std::uint64_t pixels = width * height;
    if (pixels <= (std::uint64_t(1) << 29) && pixels <= 32 * file_bytes)
        return {};
    return "a file of " + std::to_string(file_bytes) + " bytes cannot hold a sensor of " +
           std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

double default_time_limit(const LibRaw& raw) {
    const double megapixels =
        double(raw.imgdata.sizes.raw_width) * double(raw.imgdata.sizes.raw_height) / 1e6;
    return 10.0 + 2.0 * megapixels;
}

} // namespace lucam
