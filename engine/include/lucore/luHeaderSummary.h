#pragma once

#include "lucore/luCoreExport.h"

#include "lucore/luImageFile.h"

#include <ctime>
#include <string>

/// The summary texts that the header dialogs and `lumkit header` show
/// for an image. The time is either a broken-down time, which each program
/// formats its own way, or the text of a header key.
struct LUCORE_API luHeaderSummary {
    std::string size = "N/A";      ///< "W x H"
    std::string bits = "?";        ///< bits per pixel
    std::string exposure = "N/A";  ///< seconds, "%g"
    bool has_time = false;         ///< time_parts holds the image time
    struct tm time_parts {};       ///< fields as the header holds them (no zone conversion)
    std::string time_text = "N/A"; ///< used when has_time is false
    std::string bayer = "N/A";     ///< colour filter pattern (lu_bayer_text) of a colour sensor
};

/// The summary of `file` by the rules of the header dialog.
LUCORE_API luHeaderSummary lu_header_summary(luImageFile& file);

/// The message a program shows when luImageFile::open(path) failed: the
/// "not found" text only for a file that does not exist; otherwise "Error reading file: "
/// with the reason of lu_path_problem, or the first 10 pairs of the error
/// header, or "this format may not be supported" when it holds none.
LUCORE_API std::string lu_open_failure_message(const std::string& path);

/// Why `path` is not a regular file that can be read, with the system's
/// reason ("cannot read X: Permission denied", "X is a directory",
/// "not an image: X is a FIFO"); empty when it is one.
LUCORE_API std::string lu_path_problem(const std::string& path);

/// "not enough memory for a W x H image (N MB)", N counting the samples
/// the engine holds for the file (32-bit grey, 16- or 8-bit colour).
LUCORE_API std::string lu_memory_message(luImageFile& file);
LUCORE_API std::string lu_memory_message(long long xdim, long long ydim, int bytes_per_pixel);

/// "cannot read the pixels of X" for a file that opened but whose body holds
/// none, with lu_memory_message when the image is larger than the memory.
LUCORE_API std::string lu_pixels_failure_message(luImageFile& file);

/// True when the body of `file` holds pixels (it loads them).
LUCORE_API bool lu_has_pixels(luImageFile& file);
