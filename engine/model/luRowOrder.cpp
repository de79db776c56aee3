/*
 * Decides whether a picture is shown flipped: a mode of on or off settles it, and automatic
 * follows the ROWORDER entry of a FITS header.
 */
#include "lucore/luRowOrder.h"
#include "lucore/luImageFile.h"
#include "lucore/luImageHeaderFits.h"

#include <algorithm>
#include <atomic>
#include <cctype>

namespace {

// Atomic, so one thread can change the mode while others read it.
std::atomic<luFlip> g_flip{luFlip::automatic};

/// A FITS string value without its quotes and blanks, in capitals.
std::string bare_text(const std::string& value) {
    std::string out;
    for (char c : value)
        if (c != '\'' && c != ' ')
            out += char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

void lu_set_flip(luFlip mode) {
    g_flip = mode;
}

luFlip lu_flip() {
    return g_flip;
}

// Headers that are not FITS, or lack the key, count as top-down. "'bottom-up '" matches, as
// bare_text() drops quotes and blanks and capitalises.
bool lu_rows_bottom_up(luImageFile& file) {
    auto* header = dynamic_cast<luImageHeaderFits*>(file.header());
    if (!header)
        return false;
    auto it = header->find("ROWORDER");
    return it != header->end() && bare_text(it->second) == "BOTTOM-UP";
}

bool lu_picture_flipped(luImageFile& file, luFlip mode) {
    if (mode == luFlip::on)
        return true;
    if (mode == luFlip::off)
        return false;
    return lu_rows_bottom_up(file);
}
