#include "luRawDecoderEntry.h"

#include "lucommon/luModule.h"

namespace lucam {

const DecoderEntry* decoder_entry(std::string& problem) {
    static std::string why;
    static const DecoderEntry* const entry = lucommon::module_table<DecoderEntry>(
        reinterpret_cast<const void*>(&luRawFile::cancel_requested), "liblucam_decoder.so",
        "lu_raw_decoder_entry", why);
    problem = why;
    return entry;
}

} // namespace lucam
