#include "formats/raster/luJpegErrors.h"

#include <jerror.h>

namespace {

[[noreturn]] void jump_back(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<luJpegErrors*>(cinfo->err);
    std::longjmp(errors->jump, 1);
}

void on_message(j_common_ptr cinfo, int level) {
    auto* errors = reinterpret_cast<luJpegErrors*>(cinfo->err);
    if (level < 0 && errors->eof_is_fatal && cinfo->err->msg_code == JWRN_JPEG_EOF)
        jump_back(cinfo);
    if (level < 0)
        ++cinfo->err->num_warnings;
}

void stay_silent(j_common_ptr) {}

} // namespace

jpeg_error_mgr* lu_jpeg_errors(luJpegErrors& errors, bool eof_is_fatal) {
    jpeg_error_mgr* mgr = jpeg_std_error(&errors.mgr);
    mgr->error_exit = jump_back;
    mgr->emit_message = on_message;
    mgr->output_message = stay_silent;
    errors.eof_is_fatal = eof_is_fatal;
    return mgr;
}
