#pragma once

#include "lucore/luImageFile.h"

#include <ctime>
#include <string>

/// The four summary texts that the header dialogs and `lumkit header` show
/// for an image. The time is either a broken-down time, which each program
/// formats its own way, or the text of a header key.
struct luHeaderSummary {
    std::string size = "N/A";      ///< "W x H"
    std::string bits = "?";        ///< bits per pixel
    std::string exposure = "N/A";  ///< seconds, "%g"
    bool has_time = false;         ///< time_parts holds the image time
    struct tm time_parts {};       ///< fields as the header holds them (no zone conversion)
    std::string time_text = "N/A"; ///< used when has_time is false
};

/// The summary of `file` by the rules of the header dialog.
luHeaderSummary lu_header_summary(luImageFile& file);

/// The message a program shows when luImageFile::open(path) failed: the
/// first 10 pairs of the error header, or the "not found" text.
std::string lu_open_failure_message(const std::string& path);
