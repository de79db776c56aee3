#pragma once

#include "lucore/luImageHeaderExif.h"

#include <ctime>
#include <string>

/// An EXIF date "YYYY:MM:DD HH:MM:SS" (any single separators) as a
/// broken-down time; false for anything else, such as the "0000:00:00
/// 00:00:00" of a camera whose clock was never set.
bool lu_parse_exif_time(const std::string& text, struct tm& t);

/// Takes the camera's clock as the header's image time: DateTimeOriginal,
/// else DateTime, the first of them that holds a valid date. False when
/// neither does (the image time is then left as it was).
bool lu_take_exif_time(luImageHeaderExif& header);
