// libFuzzer target of the JPEG reader: any bytes, read from memory as a JPEG,
// first its frame header alone (as the factory's size probe does), then
// whole; and its EXIF data as the header reads them, dates parsed.
#include "formats/raster/luExifTime.h"
#include "formats/raster/luJpegReader.h"

#include <cstdint>
#include <cstdio>
#include <libexif/exif-data.h>

namespace {

luJpegImage read(const std::uint8_t* data, std::size_t size, bool pixels) {
    std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (!file)
        return {};
    luJpegImage image = lu_read_jpeg(file, std::int64_t(size), pixels);
    std::fclose(file);
    return image;
}

void read_exif(const std::uint8_t* data, std::size_t size) {
    ExifData* exif = exif_data_new_from_data(data, unsigned(size));
    if (!exif)
        return;
    for (ExifContent* ifd : exif->ifd) {
        for (unsigned j = 0; ifd && j < ifd->count; ++j) {
            char value[1024] = "";
            exif_entry_get_value(ifd->entries[j], value, sizeof value);
            struct tm t {};
            lu_parse_exif_time(value, t);
        }
    }
    exif_data_unref(exif);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const luJpegImage probe = read(data, size, false);
    const luJpegImage whole = read(data, size, true);
    if (whole.pixels && (whole.xdim < 1 || whole.ydim < 1 || probe.xdim < 1))
        __builtin_trap();
    read_exif(data, size);
    return 0;
}
