// Fuzzes the FITS open path: the bytes become a file, which is opened, its
// cards and time read, and its pixels loaded.
#include "lufits/luFitsFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

std::string scratch_file() {
    return "/dev/shm/lumkit-fuzz-fits-" + std::to_string(::getpid()) + ".fit";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = scratch_file();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    luFitsFile fits;
    if (!fits.open(path, true))
        return 0;
    int y, mo, d, h, mi, s;
    fits.obs_time(y, mo, d, h, mi, s);
    std::size_t cards = 0;
    for (const auto& c : fits)
        cards += c.first.size() + c.second.size();
    if (fits.is_colour())
        std::unique_ptr<unsigned short[]> pixels(fits.image_short());
    else
        std::unique_ptr<std::uint32_t[]> pixels(fits.image_long());
    return cards == std::size_t(-1);
}
