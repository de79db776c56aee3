#pragma once

#include "lucam/luRawFile.h"

#include <libraw/libraw.h>

#include <cstdint>

// The process-wide LibRaw object behind every luRawFile, and the steps that
// turn its data into interleaved blue, green, red samples. Callers hold
// luRawFile::decoder_mutex().
namespace lucam {

struct SharedDecoder {
    SharedDecoder();
    LibRaw raw;
    /// Ticket of the open that the decoder holds now (0 = none).
    std::uint64_t ticket = 0;
    /// Last ticket handed out.
    std::uint64_t issued = 0;
};

SharedDecoder& shared_decoder();

bool is_raw_option(luRawFile::bayer_opt opt);
/// Puts the output settings of `opt` into the decoder's parameters.
void apply_settings(LibRaw& raw, luRawFile::bayer_opt opt);
/// Output size that image_rgb() will give for the identified file.
void predicted_size(LibRaw& raw, luRawFile::bayer_opt opt, int& xdim, int& ydim);

/// Raw options: the unpacked sensor values laid out by the option's pattern.
unsigned short* sensor_layout(LibRaw& raw, luRawFile::bayer_opt opt, int& xdim, int& ydim);
/// De-mosaic options: the processed 16-bit image.
unsigned short* demosaiced(LibRaw& raw, int& xdim, int& ydim);

} // namespace lucam
