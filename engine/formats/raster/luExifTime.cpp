/*
 * Parses EXIF dates and picks the header's image time from them, trying the keys in order of
 * preference.
 */
#include "formats/raster/luExifTime.h"

#include <cstdio>

bool lu_parse_exif_time(const std::string& text, struct tm& t) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
    // %n is not counted among the six fields; `used` rejects short ones, as in "2024:5:1 10:20:30"
    // with 17 characters.
    if (std::sscanf(text.c_str(), "%4d%*1[-:. ]%2d%*1[-:. ]%2d%*1[ T]%2d%*1[:.]%2d%*1[:.]%2d%n", &y,
                    &mo, &d, &h, &mi, &s, &used) != 6 ||
        used < 19)
        return false;
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 || h < 0 ||
        mi < 0 || s < 0)
        return false;
    t = {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // The round trip through timegm fills in the weekday and carries impossible days over: 30
    // February 2023 becomes 2 March.
    struct tm probe = t;
    const time_t seconds = timegm(&probe);
    gmtime_r(&seconds, &t);
    return true;
}

bool lu_take_exif_time(luImageHeaderExif& header) {
    for (const char* key : {"DateTimeOriginal", "DateTime"}) {
        auto it = header.find(key);
        struct tm t {};
        if (it != header.end() && lu_parse_exif_time(it->second, t)) {
            header.set_image_time(t);
            return true;
        }
    }
    return false;
}
