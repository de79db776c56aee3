#pragma once

#include <string>

// libexif lives in a module of its own that lucore loads on the first EXIF
// header of a picture, so that programs that read only FITS never load it.
struct luExifEntry {
    /// Hands every entry of the file's EXIF data to `add` as libexif names
    /// and writes it, calling `end_ifd` after each directory; false when the
    /// file has no EXIF data.
    bool (*read)(const char* path, void* context,
                 void (*add)(void* context, const std::string& key, const std::string& value),
                 void (*end_ifd)(void* context));
};

extern "C" const luExifEntry* lu_exif_entry();

/// The module's table, loaded on the first call; null, with the loader's
/// reason in `problem`, when the module or libexif cannot be loaded.
const luExifEntry* lu_exif(std::string& problem);
