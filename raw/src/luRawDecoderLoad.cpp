#include "luRawDecoderEntry.h"

#include "lucommon/luModule.h"

#include <cstdlib>

namespace lucam {

namespace {

const DecoderEntry* load_decoder(std::string& why) {
    // LibRaw's thread team (and the decoder's) is set up when the module loads.
    // Its threads are to sleep between the steps of a decode: spinning, they
    // take the cores that the rest of the decode and of the machine needs. A
    // policy that the user set is kept.
    setenv("OMP_WAIT_POLICY", "PASSIVE", 0);
    return lucommon::module_table<DecoderEntry>(
        reinterpret_cast<const void*>(&luRawFile::cancel_requested), "liblucam_decoder.so",
        "lu_raw_decoder_entry", why);
}

} // namespace

const DecoderEntry* decoder_entry(std::string& problem) {
    static std::string why;
    static const DecoderEntry* const entry = load_decoder(why);
    problem = why;
    return entry;
}

} // namespace lucam
