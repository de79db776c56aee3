/*
 * Holds a process-wide debayer switch and turns the BAYERPAT, XBAYROFF and YBAYROFF cards of a
 * FITS file into a short text or a colour layout. Both conversions start from the header's
 * pattern, so a file with another kind of header, or without a known pattern, gives an empty text
 * or false. Neither of them consults the switch, which is atomic so that threads may set and read
 * it freely.
 */
#include "lucore/luDebayer.h"

#include "lucore/luImageFile.h"
#include "lucore/luImageHeaderFits.h"
#include "lucore/luRowOrder.h"
#include "model/luDemosaic.h"

#include <atomic>
#include <cmath>

namespace {

std::atomic<bool> g_debayer{false};

/// XBAYROFF or YBAYROFF as 0 or 1 (absent: 0).
int offset_of(const luImageHeader& header, const char* key) {
    double v = 0.0;
    if (!header.find_double(key, v) || !std::isfinite(v) || std::fabs(v) > 1.0e9)
        return 0;
    // Only the parity matters in a 2 x 2 pattern: 2 becomes 0 and -1 becomes 1. The bound above
    // keeps the rounded value within int.
    return int(std::llround(v)) & 1;
}

const luImageHeaderFits* fits_header(luImageFile& file) {
    return dynamic_cast<const luImageHeaderFits*>(file.header());
}

} // namespace

void lu_set_fits_debayer(bool on) {
    g_debayer = on;
}

bool lu_fits_debayer() {
    return g_debayer;
}

std::string lu_bayer_text(luImageFile& file) {
    const luImageHeaderFits* header = fits_header(file);
    const std::string pattern = header ? lu_bayer_pattern(*header) : std::string();
    if (pattern.empty())
        return {};
    const int x = offset_of(*header, "XBAYROFF"), y = offset_of(*header, "YBAYROFF");
    if (x == 0 && y == 0)
        return pattern;
    return pattern + " (offset " + std::to_string(x) + ", " + std::to_string(y) + ")";
}

bool lu_file_bayer_layout(luImageFile& file, luRawFile::bayer_opt opt, int ydim,
                          luBayerLayout& out) {
    const luImageHeaderFits* header = fits_header(file);
    if (!header)
        return false;
    std::string pattern = lu_bayer_pattern(*header);
    if (pattern.empty())
        return false;
    // A raw option replaces only the letters; the offsets and the row order still come from the
    // file.
    if (const std::string forced = lu_raw_option_pattern(opt); !forced.empty())
        pattern = forced;
    out = lu_bayer_layout(pattern, offset_of(*header, "XBAYROFF"), offset_of(*header, "YBAYROFF"),
                          ydim, lu_rows_bottom_up(file));
    return true;
}
