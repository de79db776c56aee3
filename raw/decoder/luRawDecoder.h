#pragma once

#include "luRawParallel.h"
#include "lucam/luRawFile.h"

#include <libraw/libraw.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// The process-wide LibRaw object behind every luRawFile, and the steps that
// turn its data into interleaved blue, green, red samples. Callers hold
// luRawFile::decoder_mutex().
namespace lucam {

struct SharedDecoder {
    SharedDecoder();
    ParallelRaw raw;
    /// Set while the decode under way is to stop; read by the progress callback.
    std::atomic<bool> stop{false};
    /// The bytes of the file being decoded, when it is read from memory.
    std::vector<char> file;
};

/// Opens `path` in the decoder from its bytes in memory (LibRaw then reads
/// them without a stream's call per byte); files too large to be read whole
/// are opened as files. A LibRaw result code.
int open_in_memory(SharedDecoder& d, const std::string& path);

SharedDecoder& shared_decoder();

bool is_raw_option(luRawFile::bayer_opt opt);
/// Puts the output settings of `opt` into the decoder's parameters.
void apply_settings(LibRaw& raw, luRawFile::bayer_opt opt);
/// The same for the decoder's own LibRaw, whose VNG runs on every core.
void apply_settings(ParallelRaw& raw, luRawFile::bayer_opt opt);
/// Output size that image_rgb() will give for the identified file. The
/// decoder can only be asked for sizes afterwards: it must open the file again
/// to decode it.
void predicted_size(LibRaw& raw, luRawFile::bayer_opt opt, int& xdim, int& ydim);
/// Why the identified file's claimed sensor is not decoded, or "" when it is
/// plausible: no camera stores fewer than 1 byte per 32 pixels, and no sensor
/// has more than 2^29 pixels, so a larger claim would only allocate memory
/// that the file cannot fill.
std::string implausible_sensor(const LibRaw& raw, std::uint64_t file_bytes);
/// Seconds that one decode of the identified file may take by default.
double default_time_limit(const LibRaw& raw);

/// Raw options: the unpacked sensor values laid out by the option's pattern.
/// Null, with the decoder's code in `code`, on failure.
unsigned short* sensor_layout(LibRaw& raw, luRawFile::bayer_opt opt, int& xdim, int& ydim,
                              int& code);
/// De-mosaic options: the processed 16-bit image; null, with `code`, on failure.
unsigned short* demosaiced(ParallelRaw& raw, int& xdim, int& ydim, int& code);

} // namespace lucam
