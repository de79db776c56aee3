#include "luRawDecoderEntry.h"

#include "lucommon/luModule.h"

#include <cstdlib>

namespace lucam {

namespace {

// LibRaw's thread team (and the decoder's) is set up when the decoder module
// loads. Its threads are to sleep between the steps of a decode: spinning, they
// take the cores that the rest of the decode and of the machine needs. Set
// while lucam itself loads, before the program has threads that could read the
// environment at the same time; a policy that the user set is kept.
[[maybe_unused]] const bool passive_threads = setenv("OMP_WAIT_POLICY", "PASSIVE", 0) == 0;

} // namespace

const DecoderEntry* decoder_entry(std::string& problem) {
    static std::string why;
    static const DecoderEntry* const entry = lucommon::module_table<DecoderEntry>(
        reinterpret_cast<const void*>(&luRawFile::cancel_requested), "liblucam_decoder.so",
        "lu_raw_decoder_entry", why);
    problem = why;
    return entry;
}

} // namespace lucam
