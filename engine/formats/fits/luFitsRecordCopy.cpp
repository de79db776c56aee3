#include "formats/fits/luFitsRecordCopy.h"

#include "lucore/luImageHeaderFits.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

bool is_mosaic_key(const std::string& key) {
    for (const char* k : {"BAYERPAT", "XBAYROFF", "YBAYROFF", "BAYOFFX", "BAYOFFY"})
        if (key == k)
            return true;
    return false;
}

/// The key without the letter of an alternate coordinate description
/// (CTYPE3A), when a digit stands before it.
std::string without_alternate(const std::string& key) {
    const std::size_t n = key.size();
    if (n >= 2 && std::isupper(static_cast<unsigned char>(key[n - 1])) &&
        std::isdigit(static_cast<unsigned char>(key[n - 2])))
        return key.substr(0, n - 1);
    return key;
}

/// The axes that `key` names: CTYPEi and its kin give i, CDi_j and PCi_j
/// give i and j, PVi_m and PSi_m give i; 0 when it names none.
int highest_axis(const std::string& key) {
    const std::string k = without_alternate(key);
    for (const char* prefix :
         {"CTYPE", "CRVAL", "CRPIX", "CDELT", "CUNIT", "CROTA", "CNAME", "CRDER", "CSYER"}) {
        const std::size_t n = std::strlen(prefix);
        if (k.compare(0, n, prefix) == 0 && k.size() > n &&
            k.find_first_not_of("0123456789", n) == std::string::npos)
            return std::atoi(k.c_str() + n);
    }
    for (const char* prefix : {"CD", "PC", "PV", "PS"}) {
        const std::size_t under = k.find('_');
        if (k.compare(0, 2, prefix) != 0 || under == std::string::npos || under == 2 ||
            k.find_first_not_of("0123456789", 2) != under ||
            k.find_first_not_of("0123456789", under + 1) != std::string::npos)
            continue;
        const int i = std::atoi(k.c_str() + 2), j = std::atoi(k.c_str() + under + 1);
        return (prefix[0] == 'C' || prefix[1] == 'C') && j > i ? j : i;
    }
    return 0;
}

bool beyond_axes(const luFitsFile::Record& record, int axes) {
    if (record.key == "WCSAXES")
        return std::atoi(record.value.c_str()) > axes;
    return highest_axis(record.key) > axes;
}

} // namespace

bool lu_copy_fits_records(luImageFile& source, luFitsFile& out, bool mosaic, int axes) {
    auto* header = dynamic_cast<luImageHeaderFits*>(source.header());
    if (!header)
        return false;
    for (const auto& record : header->records())
        if ((mosaic || !is_mosaic_key(record.key)) && !beyond_axes(record, axes))
            out.push_record(record);
    return true;
}
