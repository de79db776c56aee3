#include "lucore/luHeaderSummary.h"

#include <cstdio>

namespace {

std::string dims_text(int x, int y) {
    char text[64];
    std::snprintf(text, sizeof text, "%d x %d", x, y);
    return text;
}

void fill_time(luHeaderSummary& s, const luImageHeader& h) {
    if (const struct tm* t = h.image_time()) {
        s.has_time = true;
        s.time_parts = *t;
        return;
    }
    for (const char* key : {"DateTimeOriginal", "DateTime", "DATE-OBS"}) {
        auto it = h.find(key);
        if (it != h.end()) {
            s.time_text = it->second;
            return;
        }
    }
}

} // namespace

luHeaderSummary lu_header_summary(luImageFile& file) {
    luHeaderSummary s;
    luImageHeader* h = file.header();
    if (!h)
        return s;
    // The size of the pixels themselves: EXIF dimension keys keep the
    // camera's size when a picture is scaled down later.
    if (file.xdim() > 0)
        s.size = dims_text(file.xdim(), file.ydim());
    else if (h->xdim() > 0)
        s.size = dims_text(h->xdim(), h->ydim());
    if (h->bitpix() >= 1)
        s.bits = std::to_string(h->bitpix());
    fill_time(s, *h);
    const double exposure = file.exposure();
    if (exposure > 0) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", exposure);
        s.exposure = text;
    }
    return s;
}

std::string lu_open_failure_message(const std::string& path) {
    std::lock_guard lock(luImageFile::errors_mutex());
    const luImageHeader& errors = luImageFile::errors();
    if (errors.size() == 0)
        return "Sorry, File not found, or this format may not be supported: \n" + path;
    std::string text = "Error reading file: " + path + "\n";
    int shown = 0;
    for (const auto& pair : errors) {
        if (shown++ == 10)
            break;
        text += "\n" + pair.first + "  " + pair.second;
    }
    return text;
}
