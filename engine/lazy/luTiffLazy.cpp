// libtiff, opened on the first call of one of its functions. Each function
// that lucore calls is defined here, hidden, with libtiff's own prototype,
// and forwards to the real one. Without the library no TIFF opens: the open
// functions give null and hand the reason to the error handler of their
// options, which is where lucore takes libtiff's texts from.
#include <lucommon/luLazyLibrary.h>

#include <cstdarg>
#include <new>

#pragma GCC visibility push(hidden)
#include <tiffio.h>
#pragma GCC visibility pop

namespace {

using lucommon::lazy_function;

// One object for all wrappers, built on the first call. Its loaded() state also decides whether an
// options pointer is libtiff's own or a MissingOptions.
const lucommon::LazyLibrary& libtiff() {
    static const lucommon::LazyLibrary library(LUMKIT_TIFF_SONAME, "TIFF");
    return library;
}

/// What TIFFOpenOptionsAlloc gives while the library is missing (never when
/// the library is there without the function): only the error handler is kept.
struct MissingOptions {
    // Null until a handler is set; failed_open then gives null without reporting anything.
    TIFFErrorHandlerExtR handler = nullptr;
    void* user_data = nullptr;
};

// The cast holds only while the library is not loaded, because then the pointer came from the
// TIFFOpenOptionsAlloc below. With the library loaded the result is null, so a structure of
// libtiff's is never read or deleted as a MissingOptions. A null opts gives null as well.
MissingOptions* missing_options(TIFFOpenOptions* opts) {
    return libtiff().loaded() ? nullptr : reinterpret_cast<MissingOptions*>(opts);
}

// The handler wants a va_list, which only a variadic function can build from plain arguments.
// options.handler must not be null, since it is called unchecked. The handler gets a null TIFF*,
// as no file is open.
int call_handler(const MissingOptions& options, const char* module, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int handled = options.handler(nullptr, options.user_data, module, fmt, ap);
    va_end(ap);
    return handled;
}

// Here name is the libtiff function that was called, not the file: it goes to the handler as the
// module and also selects the text of the reason.
TIFF* failed_open(const char* name, TIFFOpenOptions* opts) {
    const MissingOptions* options = missing_options(opts);
    // The string from missing() lives until the end of this statement, so a handler that wants to
    // keep the text must copy it.
    if (options && options->handler)
        call_handler(*options, name, "%s", libtiff().missing(name).c_str());
    return nullptr;
}

} // namespace

#pragma GCC visibility push(hidden)

TIFFOpenOptions* TIFFOpenOptionsAlloc(void) {
    if (auto real = lazy_function<&TIFFOpenOptionsAlloc>(libtiff(), "TIFFOpenOptionsAlloc"))
        return real();
    // The library is there but lacks this function. A MissingOptions given out now could reach a
    // real libtiff function, which would read it as its own structure.
    if (libtiff().loaded())
        return nullptr;
    // Running out of memory gives null instead of an exception, as callers of a C function expect.
    // The object is owned by the caller and goes back through TIFFOpenOptionsFree.
    return reinterpret_cast<TIFFOpenOptions*>(new (std::nothrow) MissingOptions);
}

void TIFFOpenOptionsFree(TIFFOpenOptions* opts) {
    if (auto real = lazy_function<&TIFFOpenOptionsFree>(libtiff(), "TIFFOpenOptionsFree"))
        return real(opts);
    // Deletes with the type it was allocated with. Deleting null does nothing, which covers both a
    // null opts and a loaded library.
    delete missing_options(opts);
}

void TIFFOpenOptionsSetErrorHandlerExtR(TIFFOpenOptions* opts, TIFFErrorHandlerExtR handler,
                                        void* errorhandler_user_data) {
    if (auto real = lazy_function<&TIFFOpenOptionsSetErrorHandlerExtR>(
            libtiff(), "TIFFOpenOptionsSetErrorHandlerExtR"))
        return real(opts, handler, errorhandler_user_data);
    // The pair is stored for failed_open, so the handler must be set before the open call to
    // receive the reason.
    if (MissingOptions* options = missing_options(opts)) {
        options->handler = handler;
        options->user_data = errorhandler_user_data;
    }
}

// Without the library the warning handler is dropped: no file opens, so nothing could raise a
// warning.
void TIFFOpenOptionsSetWarningHandlerExtR(TIFFOpenOptions* opts, TIFFErrorHandlerExtR handler,
                                          void* warnhandler_user_data) {
    if (auto real = lazy_function<&TIFFOpenOptionsSetWarningHandlerExtR>(
            libtiff(), "TIFFOpenOptionsSetWarningHandlerExtR"))
        real(opts, handler, warnhandler_user_data);
}

TIFF* TIFFOpenExt(const char* name, const char* mode, TIFFOpenOptions* opts) {
    if (auto real = lazy_function<&TIFFOpenExt>(libtiff(), "TIFFOpenExt"))
        return real(name, mode, opts);
    return failed_open("TIFFOpenExt", opts);
}

TIFF* TIFFClientOpenExt(const char* name, const char* mode, thandle_t clientdata,
                        TIFFReadWriteProc readproc, TIFFReadWriteProc writeproc,
                        TIFFSeekProc seekproc, TIFFCloseProc closeproc, TIFFSizeProc sizeproc,
                        TIFFMapFileProc mapproc, TIFFUnmapFileProc unmapproc,
                        TIFFOpenOptions* opts) {
    if (auto real = lazy_function<&TIFFClientOpenExt>(libtiff(), "TIFFClientOpenExt"))
        return real(name, mode, clientdata, readproc, writeproc, seekproc, closeproc, sizeproc,
                    mapproc, unmapproc, opts);
    // None of the callbacks has been called, closeproc included, so clientdata is still the
    // caller's to close.
    return failed_open("TIFFClientOpenExt", opts);
}

// Without the library no TIFF* exists: what follows is reached only with one.

void TIFFClose(TIFF* tif) {
    if (auto real = lazy_function<&TIFFClose>(libtiff(), "TIFFClose"))
        real(tif);
}

int TIFFFlush(TIFF* tif) {
    auto real = lazy_function<&TIFFFlush>(libtiff(), "TIFFFlush");
    return real ? real(tif) : 0;
}

// On 0 nothing behind ap has been written, so callers must test the result before they read their
// variables.
int TIFFVGetField(TIFF* tif, uint32_t tag, va_list ap) {
    auto real = lazy_function<&TIFFVGetField>(libtiff(), "TIFFVGetField");
    return real ? real(tif, tag, ap) : 0;
}

int TIFFVGetFieldDefaulted(TIFF* tif, uint32_t tag, va_list ap) {
    auto real = lazy_function<&TIFFVGetFieldDefaulted>(libtiff(), "TIFFVGetFieldDefaulted");
    return real ? real(tif, tag, ap) : 0;
}

int TIFFVSetField(TIFF* tif, uint32_t tag, va_list ap) {
    auto real = lazy_function<&TIFFVSetField>(libtiff(), "TIFFVSetField");
    return real ? real(tif, tag, ap) : 0;
}

// A variadic function cannot pass its own "..." on, so the arguments travel as a va_list through
// TIFFVGetField, which also does the lookup. The result is held in a variable because va_end has
// to run before the return.
int TIFFGetField(TIFF* tif, uint32_t tag, ...) {
    va_list ap;
    va_start(ap, tag);
    const int got = TIFFVGetField(tif, tag, ap);
    va_end(ap);
    return got;
}

int TIFFGetFieldDefaulted(TIFF* tif, uint32_t tag, ...) {
    va_list ap;
    va_start(ap, tag);
    const int got = TIFFVGetFieldDefaulted(tif, tag, ap);
    va_end(ap);
    return got;
}

// The values are passed on without conversion, so each must have the type libtiff expects for the
// tag after the usual promotions, such as float to double.
int TIFFSetField(TIFF* tif, uint32_t tag, ...) {
    va_list ap;
    va_start(ap, tag);
    const int set = TIFFVSetField(tif, tag, ap);
    va_end(ap);
    return set;
}

// 0 is also the answer for a file in strips, so this result alone does not show a failure.
int TIFFIsTiled(TIFF* tif) {
    auto real = lazy_function<&TIFFIsTiled>(libtiff(), "TIFFIsTiled");
    return real ? real(tif) : 0;
}

int TIFFReadEXIFDirectory(TIFF* tif, toff_t diroff) {
    auto real = lazy_function<&TIFFReadEXIFDirectory>(libtiff(), "TIFFReadEXIFDirectory");
    return real ? real(tif, diroff) : 0;
}

int TIFFSetDirectory(TIFF* tif, tdir_t dirn) {
    auto real = lazy_function<&TIFFSetDirectory>(libtiff(), "TIFFSetDirectory");
    return real ? real(tif, dirn) : 0;
}

// Failure is -1 here, not 0 as in the field and directory calls, so a plain truth test would take
// it for success.
int TIFFReadScanline(TIFF* tif, void* buf, uint32_t row, uint16_t sample) {
    auto real = lazy_function<&TIFFReadScanline>(libtiff(), "TIFFReadScanline");
    return real ? real(tif, buf, row, sample) : -1;
}

int TIFFWriteScanline(TIFF* tif, void* buf, uint32_t row, uint16_t sample) {
    auto real = lazy_function<&TIFFWriteScanline>(libtiff(), "TIFFWriteScanline");
    return real ? real(tif, buf, row, sample) : -1;
}

// Success gives a byte count. The cast makes the failure value the same signed type, so a test for
// a negative result works.
tmsize_t TIFFReadTile(TIFF* tif, void* buf, uint32_t x, uint32_t y, uint32_t z, uint16_t s) {
    auto real = lazy_function<&TIFFReadTile>(libtiff(), "TIFFReadTile");
    return real ? real(tif, buf, x, y, z, s) : tmsize_t(-1);
}

// A size of 0 means failure and must not be used to size a row buffer.
tmsize_t TIFFScanlineSize(TIFF* tif) {
    auto real = lazy_function<&TIFFScanlineSize>(libtiff(), "TIFFScanlineSize");
    return real ? real(tif) : 0;
}

tmsize_t TIFFTileSize(TIFF* tif) {
    auto real = lazy_function<&TIFFTileSize>(libtiff(), "TIFFTileSize");
    return real ? real(tif) : 0;
}

#pragma GCC visibility pop
