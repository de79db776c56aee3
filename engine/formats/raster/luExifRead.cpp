#include "formats/raster/luExifTime.h"
#include "lucore/luImageHeaderExif.h"

#include <cstdio>
#include <libexif/exif-data.h>
#include <sys/stat.h>

namespace {

/// libexif's name of the tag; tags it has no name for are shown by number.
std::string tag_name(ExifTag tag) {
    if (const char* name = exif_tag_get_name(tag))
        return name;
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", unsigned(tag));
    return text;
}

} // namespace

void luImageHeaderExif::read(const std::string& path) {
    ExifData* data = exif_data_new_from_file(path.c_str());
    if (!data)
        return;
    for (int i = 0; i < EXIF_IFD_COUNT; ++i) {
        const ExifContent* ifd = data->ifd[i];
        for (unsigned j = 0; ifd && j < ifd->count; ++j) {
            ExifEntry* entry = ifd->entries[j];
            char value[1024] = "";
            exif_entry_get_value(entry, value, sizeof value);
            luImageHeader::push_back(tag_name(entry->tag), std::string(value));
        }
        take_dimension_keys();
    }
    // The camera's clock first; the file's time changes with every copy.
    struct stat st {};
    if (m_time.tm_year < 0 && !lu_take_exif_time(*this) && stat(path.c_str(), &st) == 0)
        gmtime_r(&st.st_mtime, &m_time);
    exif_data_unref(data);
}
