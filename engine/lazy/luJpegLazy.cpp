// libjpeg, opened on the first call of one of its functions. Each function
// that lucore calls is defined here, hidden, with libjpeg's own prototype,
// and forwards to the real one. Without the library every call that works on
// an image fails through its error manager's error_exit, as libjpeg fails,
// and the manager's format_message gives the reason.
#include <lucommon/luLazyLibrary.h>

#include <cstdio>
#include <cstring>

#pragma GCC visibility push(hidden)
#include <jpeglib.h>
#pragma GCC visibility pop

namespace {

using lucommon::lazy_function;

// The library object is a local static, built once on the first call even when several threads
// arrive together. Every wrapper below goes through it, so they share one handle and one state.
const lucommon::LazyLibrary& libjpeg() {
    static const lucommon::LazyLibrary library(LUMKIT_JPEG_SONAME, "JPEG");
    return library;
}

// Takes the place of libjpeg's message formatter. The caller's buffer must hold JMSG_LENGTH_MAX
// bytes, and a longer reason is cut to fit with its terminating zero. The "%s" keeps a percent
// sign in the reason from being read as a format. The text names jpeg_std_error whichever call
// failed.
void missing_message(j_common_ptr, char* buffer) {
    std::snprintf(buffer, JMSG_LENGTH_MAX, "%s", libjpeg().missing("jpeg_std_error").c_str());
}

// Unlike libjpeg's default, which ends the process, this returns. Under it fail() returns too,
// which is why the wrappers with a result still need a fallback value.
void no_exit(j_common_ptr) {}

void no_message(j_common_ptr, int) {}

// Serves both output_message and reset_error_mgr, which have the same signature.
void no_output(j_common_ptr) {}

/// What each call on an image does without the library. error_exit does not
/// return with lucore's managers; the others do nothing.
void fail(j_common_ptr cinfo) {
    // The caller must have set err before the create call, as libjpeg itself requires. Only err is
    // read, and it lies in the fields that compression and decompression structures share, so the
    // casts to j_common_ptr hold for both.
    if (cinfo->err)
        cinfo->err->error_exit(cinfo);
}

} // namespace

#pragma GCC visibility push(hidden)

struct jpeg_error_mgr* jpeg_std_error(struct jpeg_error_mgr* err) {
    if (auto real = lazy_function<&jpeg_std_error>(libjpeg(), "jpeg_std_error"))
        return real(err);
    // Everything outside the five callbacks, such as the message tables and the warning count,
    // becomes zero or null. All five are then filled in, so none can be called through null. A
    // caller's own error_exit has to be installed after this call, or it is overwritten.
    std::memset(err, 0, sizeof *err);
    err->error_exit = no_exit;
    err->emit_message = no_message;
    err->output_message = no_output;
    err->format_message = missing_message;
    err->reset_error_mgr = no_output;
    return err;
}

void jpeg_CreateCompress(j_compress_ptr cinfo, int version, size_t structsize) {
    // Returning the void call leaves the wrapper here, so fail() runs only when no real function
    // was found.
    if (auto real = lazy_function<&jpeg_CreateCompress>(libjpeg(), "jpeg_CreateCompress"))
        return real(cinfo, version, structsize);
    // Apart from what error_exit does, the structure stays as the caller left it.
    fail(reinterpret_cast<j_common_ptr>(cinfo));
}

void jpeg_CreateDecompress(j_decompress_ptr cinfo, int version, size_t structsize) {
    if (auto real = lazy_function<&jpeg_CreateDecompress>(libjpeg(), "jpeg_CreateDecompress"))
        return real(cinfo, version, structsize);
    fail(reinterpret_cast<j_common_ptr>(cinfo));
}

void jpeg_destroy_compress(j_compress_ptr cinfo) {
    // No fail() here: error handlers commonly destroy the structure after error_exit has jumped to
    // them, and raising the error again would send them round in a loop.
    if (auto real = lazy_function<&jpeg_destroy_compress>(libjpeg(), "jpeg_destroy_compress"))
        real(cinfo);
}

void jpeg_destroy_decompress(j_decompress_ptr cinfo) {
    if (auto real = lazy_function<&jpeg_destroy_decompress>(libjpeg(), "jpeg_destroy_decompress"))
        real(cinfo);
}

// Without the library the structures never get past their creation: what
// follows is reached only with it.

void jpeg_stdio_src(j_decompress_ptr cinfo, FILE* infile) {
    if (auto real = lazy_function<&jpeg_stdio_src>(libjpeg(), "jpeg_stdio_src"))
        return real(cinfo, infile);
    fail(reinterpret_cast<j_common_ptr>(cinfo));
}

int jpeg_read_header(j_decompress_ptr cinfo, boolean require_image) {
    if (auto real = lazy_function<&jpeg_read_header>(libjpeg(), "jpeg_read_header"))
        return real(cinfo, require_image);
    fail(reinterpret_cast<j_common_ptr>(cinfo));
    // Reached only if error_exit returns. The value differs from JPEG_HEADER_OK, so a caller that
    // checks for a header sees none.
    return JPEG_SUSPENDED;
}

boolean jpeg_start_decompress(j_decompress_ptr cinfo) {
    if (auto real = lazy_function<&jpeg_start_decompress>(libjpeg(), "jpeg_start_decompress"))
        return real(cinfo);
    fail(reinterpret_cast<j_common_ptr>(cinfo));
    return FALSE;
}

JDIMENSION jpeg_read_scanlines(j_decompress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION max_lines) {
    if (auto real = lazy_function<&jpeg_read_scanlines>(libjpeg(), "jpeg_read_scanlines"))
        return real(cinfo, scanlines, max_lines);
    fail(reinterpret_cast<j_common_ptr>(cinfo));
    // Zero rows means that scanlines was not filled.
    return 0;
}

boolean jpeg_finish_decompress(j_decompress_ptr cinfo) {
    if (auto real = lazy_function<&jpeg_finish_decompress>(libjpeg(), "jpeg_finish_decompress"))
        return real(cinfo);
    fail(reinterpret_cast<j_common_ptr>(cinfo));
    return FALSE;
}

void jpeg_mem_dest(j_compress_ptr cinfo, unsigned char** outbuffer, unsigned long* outsize) {
    if (auto real = lazy_function<&jpeg_mem_dest>(libjpeg(), "jpeg_mem_dest"))
        return real(cinfo, outbuffer, outsize);
    // Neither outbuffer nor outsize is written on this path.
    fail(reinterpret_cast<j_common_ptr>(cinfo));
}

void jpeg_set_defaults(j_compress_ptr cinfo) {
    if (auto real = lazy_function<&jpeg_set_defaults>(libjpeg(), "jpeg_set_defaults"))
        return real(cinfo);
    fail(reinterpret_cast<j_common_ptr>(cinfo));
}

void jpeg_set_quality(j_compress_ptr cinfo, int quality, boolean force_baseline) {
    if (auto real = lazy_function<&jpeg_set_quality>(libjpeg(), "jpeg_set_quality"))
        return real(cinfo, quality, force_baseline);
    fail(reinterpret_cast<j_common_ptr>(cinfo));
}

void jpeg_start_compress(j_compress_ptr cinfo, boolean write_all_tables) {
    if (auto real = lazy_function<&jpeg_start_compress>(libjpeg(), "jpeg_start_compress"))
        return real(cinfo, write_all_tables);
    fail(reinterpret_cast<j_common_ptr>(cinfo));
}

JDIMENSION jpeg_write_scanlines(j_compress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION num_lines) {
    if (auto real = lazy_function<&jpeg_write_scanlines>(libjpeg(), "jpeg_write_scanlines"))
        return real(cinfo, scanlines, num_lines);
    fail(reinterpret_cast<j_common_ptr>(cinfo));
    return 0;
}

void jpeg_finish_compress(j_compress_ptr cinfo) {
    if (auto real = lazy_function<&jpeg_finish_compress>(libjpeg(), "jpeg_finish_compress"))
        return real(cinfo);
    fail(reinterpret_cast<j_common_ptr>(cinfo));
}

#pragma GCC visibility pop
