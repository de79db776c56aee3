// libFuzzer target of the BMP reader: any bytes, read as a BMP file from memory.
#include "formats/raster/luBmpReader.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (!file)
        return 0;
    const luBmpImage image = lu_read_bmp(file);
    std::fclose(file);
    if (image.pixels && (image.xdim < 1 || image.ydim < 1))
        __builtin_trap();
    return 0;
}
