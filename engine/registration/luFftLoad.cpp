/*
 * Looks up the FFT module's table once per process; later calls return the same pointer and
 * message.
 */
#include "fft/luFftEntry.h"

#include "lucommon/luModule.h"

const luFftEntry* lu_fft(std::string& problem) {
    static std::string why;
    static const luFftEntry* const entry = lucommon::module_table<luFftEntry>(
        reinterpret_cast<const void*>(&lu_fft), "liblucore_fft.so", "lu_fft_entry", why);
    problem = why;
    return entry;
}
