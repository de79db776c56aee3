#include "formats/fits/luFitsRecordCopy.h"

#include "lucore/luImageHeaderFits.h"

namespace {

bool is_mosaic_key(const std::string& key) {
    for (const char* k : {"BAYERPAT", "XBAYROFF", "YBAYROFF", "BAYOFFX", "BAYOFFY"})
        if (key == k)
            return true;
    return false;
}

} // namespace

bool lu_copy_fits_records(luImageFile& source, luFitsFile& out, bool colour) {
    auto* header = dynamic_cast<luImageHeaderFits*>(source.header());
    if (!header)
        return false;
    for (const auto& record : header->records())
        if (!colour || !is_mosaic_key(record.key))
            out.push_record(record);
    return true;
}
