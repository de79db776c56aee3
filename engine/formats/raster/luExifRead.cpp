/*
 * Fills the header from the EXIF module, then settles the image time, with the file's modification
 * time in UTC as the last resort.
 */
#include "exif/luExifEntry.h"
#include "formats/raster/luExifTime.h"
#include "lucore/luImageHeaderExif.h"

#include <sys/stat.h>

void luImageHeaderExif::read(const std::string& path) {
    std::string problem;
    const luExifEntry* exif = lu_exif(problem);
    if (!exif) {
        luImageHeader::push_back("EXIF", "the EXIF reader is missing (" + problem + ")");
        return;
    }
    // The lambdas capture nothing, so the object travels through `self`; both get the `this`
    // passed to read.
    auto add = [](void* self, const std::string& key, const std::string& value) {
        static_cast<luImageHeaderExif*>(self)->luImageHeader::push_back(key, value);
    };
    auto end_ifd = [](void* self) { static_cast<luImageHeaderExif*>(self)->take_dimension_keys(); };
    if (!exif->read(path.c_str(), this, add, end_ifd))
        return;
    // The camera's clock first; the file's time changes with every copy.
    struct stat st {};
    // A negative tm_year counts as no time yet.
    if (m_time.tm_year < 0 && !lu_take_exif_time(*this) && stat(path.c_str(), &st) == 0)
        gmtime_r(&st.st_mtime, &m_time);
}
