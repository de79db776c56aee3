/*
 * Walks the EXIF directories of a picture with libexif and passes each entry to the caller's
 * callbacks as a pair of strings, through a function table exported with C linkage.
 */
#include "luExifEntry.h"

#include <cstdio>
#include <libexif/exif-data.h>

namespace {

/// libexif's name of the tag; tags it has no name for are shown by number.
std::string tag_name(ExifTag tag) {
    if (const char* name = exif_tag_get_name(tag))
        return name;
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", unsigned(tag));
    return text;
}

bool read(const char* path, void* context,
          void (*add)(void* context, const std::string& key, const std::string& value),
          void (*end_ifd)(void* context)) {
    ExifData* data = exif_data_new_from_file(path);
    if (!data)
        return false;
    for (int i = 0; i < EXIF_IFD_COUNT; ++i) {
        const ExifContent* ifd = data->ifd[i];
        for (unsigned j = 0; ifd && j < ifd->count; ++j) {
            ExifEntry* entry = ifd->entries[j];
            // Starts empty so that an entry without text yields an empty string; longer texts are
            // cut to 1023 characters.
            char value[1024] = "";
            exif_entry_get_value(entry, value, sizeof value);
            add(context, tag_name(entry->tag), std::string(value));
        }
        // Called for empty directories too.
        end_ifd(context);
    }
    // The directories and entries belong to data, so it is released last.
    exif_data_unref(data);
    return true;
}

constexpr luExifEntry entry{read};

} // namespace

extern "C" __attribute__((visibility("default"))) const luExifEntry* lu_exif_entry() {
    return &entry;
}
