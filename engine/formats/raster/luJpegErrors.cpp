#include "formats/raster/luJpegErrors.h"

#include <jerror.h>

namespace {

[[noreturn]] void jump_back(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<luJpegErrors*>(cinfo->err);
    cinfo->err->format_message(cinfo, errors->text);
    std::longjmp(errors->jump, 1);
}

/// Whether the end of the file has cost rows. A sequential file that lacks
/// only its closing marker decodes whole: its entropy decoder never runs short
/// of data ("premature end of data segment" follows the end of the file only
/// when it does). A progressive file is read in full before its first row.
bool rows_lost(j_common_ptr cinfo, const luJpegErrors& errors) {
    if (!cinfo->is_decompressor)
        return true;
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    const int code = cinfo->err->msg_code;
    if (code == JWRN_JPEG_EOF)
        return d->output_height == 0 || d->progressive_mode;
    return code == JWRN_HIT_MARKER && errors.saw_eof;
}

void on_message(j_common_ptr cinfo, int level) {
    auto* errors = reinterpret_cast<luJpegErrors*>(cinfo->err);
    if (level >= 0)
        return;
    ++cinfo->err->num_warnings;
    if (!errors->eof_is_fatal)
        return;
    if (rows_lost(cinfo, *errors))
        jump_back(cinfo);
    errors->saw_eof = errors->saw_eof || cinfo->err->msg_code == JWRN_JPEG_EOF;
}

void stay_silent(j_common_ptr) {}

} // namespace

jpeg_error_mgr* lu_jpeg_errors(luJpegErrors& errors, bool eof_is_fatal) {
    jpeg_error_mgr* mgr = jpeg_std_error(&errors.mgr);
    mgr->error_exit = jump_back;
    mgr->emit_message = on_message;
    mgr->output_message = stay_silent;
    errors.eof_is_fatal = eof_is_fatal;
    errors.saw_eof = false;
    return mgr;
}
