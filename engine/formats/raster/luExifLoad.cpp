/*
 * Looks up the EXIF module's table once, at the first call; later calls repeat the same pointer
 * and reason.
 */
#include "exif/luExifEntry.h"

#include "lucommon/luModule.h"

const luExifEntry* lu_exif(std::string& problem) {
    static std::string why;
    static const luExifEntry* const entry = lucommon::module_table<luExifEntry>(
        reinterpret_cast<const void*>(&lu_exif), "liblucore_exif.so", "lu_exif_entry", why);
    problem = why;
    return entry;
}
