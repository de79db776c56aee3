// libFuzzer target of the camera raw reader: any bytes, as a file in memory,
// identified and then decoded, as bare sensor values or de-mosaiced by the
// input's length, with a short decode time limit so that slow inputs end.
#include "lucam/luRawFile.h"
#include "memory_file.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace {

void check(const unsigned short* pixels, const luRawFile& raw) {
    if (!pixels)
        return;
    if (raw.xdim() < 1 || raw.ydim() < 1)
        __builtin_trap();
    // Touch the last sample: the whole image must be there.
    const volatile unsigned short* samples = pixels;
    (void)samples[std::size_t(raw.xdim()) * std::size_t(raw.ydim()) * 3 - 1];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool limited = (luRawFile::set_decode_time_limit(2.0), true);
    (void)limited;
    const MemoryFile file(data, size);
    if (!file.ok())
        return 0;
    const auto opt = size % 2 ? luRawFile::RAW_RGGB : luRawFile::Debayer_bilinear;
    std::lock_guard lock(luRawFile::decoder_mutex());
    luRawFile raw;
    if (!raw.open(file.path(), opt, true))
        return 0;
    const int xdim = raw.xdim();
    const int ydim = raw.ydim();
    std::unique_ptr<unsigned short[]> pixels(raw.image_rgb());
    check(pixels.get(), raw);
    // The size found by identification is the size of the decoded image.
    if (pixels && (raw.xdim() != xdim || raw.ydim() != ydim))
        __builtin_trap();
    return 0;
}
