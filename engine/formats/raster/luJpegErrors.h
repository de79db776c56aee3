#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

/// libjpeg's standard error manager whose fatal-error exit jumps back to the
/// caller's setjmp instead of ending the process. Nothing is printed: the
/// text of the message that ended the work is kept in `text`.
struct luJpegErrors {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX] = "";
    /// Also jump when the file ends before all its rows are decoded, so a
    /// truncated file fails instead of decoding into grey rows.
    bool eof_is_fatal = false;
    /// The "premature end of JPEG file" warning has come.
    bool saw_eof = false;
};

/// Fills `errors` with the jumping manager and returns it for `cinfo.err`.
jpeg_error_mgr* lu_jpeg_errors(luJpegErrors& errors, bool eof_is_fatal);
