/*
 * Stores save settings; a null exposure comment becomes an empty text with m_has_comment false,
 * which keeps it distinct from a comment that is empty.
 */
#include "lucore/luImageOptions.h"

luImageOptions::luImageOptions(double black, double white, int bitpix)
    : m_black(black), m_white(white), m_bitpix(static_cast<bitpix_options>(bitpix)) {}

void luImageOptions::set_exposure(double seconds, const char* comment) {
    m_exposure = seconds;
    m_has_comment = comment != nullptr;
    m_comment = comment ? comment : "";
}

void luImageOptions::set_binning(int x, int y) {
    m_xbinning = x;
    m_ybinning = y;
}
