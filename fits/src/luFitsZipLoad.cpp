/*
 * Resolves the zip module's table on the first call and gives every later caller the same table
 * and the same failure reason.
 */
#include "luFitsZipEntry.h"

#include "lucommon/luModule.h"

namespace lufits {

const ZipEntry* zip_entry(std::string& problem) {
    static std::string why;
    static const ZipEntry* const entry = lucommon::module_table<ZipEntry>(
        reinterpret_cast<const void*>(&zip_entry), "liblufits_zip.so", "lu_fits_zip_entry", why);
    problem = why;
    return entry;
}

} // namespace lufits
