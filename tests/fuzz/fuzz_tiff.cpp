// libFuzzer target of the TIFF reader: any bytes, read from memory as a TIFF
// through libtiff's client interface, its layout checked, its camera dates
// parsed and its pixels read as the image body reads them.
#include "formats/raster/luTiffReader.h"
#include "lucore/luImageHeaderExif.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The position may lie past size: seek_proc doesn't limit it, and read_proc then finds nothing
// left.
struct Memory {
    const std::uint8_t* data;
    std::uint64_t size;
    std::uint64_t at = 0;
};

tmsize_t read_proc(thandle_t h, void* buf, tmsize_t n) {
    auto* m = static_cast<Memory*>(h);
    // Comparing first keeps the unsigned subtraction from wrapping when the position is past the
    // end. A read that reaches the end is cut short, and the count tells libtiff so.
    const std::uint64_t left = m->at < m->size ? m->size - m->at : 0;
    const std::uint64_t got = std::min<std::uint64_t>(left, std::uint64_t(n));
    std::memcpy(buf, m->data + m->at, got);
    m->at += got;
    return tmsize_t(got);
}

tmsize_t write_proc(thandle_t, void*, tmsize_t) {
    return -1;
}

// A negative offset arrives as a huge unsigned value, and the sum wraps back: at 10, an offset of
// -4 gives 6.
toff_t seek_proc(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<Memory*>(h);
    const std::uint64_t base = whence == SEEK_SET ? 0 : (whence == SEEK_CUR ? m->at : m->size);
    m->at = base + off;
    return m->at;
}

int close_proc(thandle_t) {
    return 0;
}

toff_t size_proc(thandle_t h) {
    return static_cast<Memory*>(h)->size;
}

// Zero means that no mapping is offered, so libtiff fetches the bytes through read_proc.
int map_proc(thandle_t, void**, toff_t*) {
    return 0;
}

void unmap_proc(thandle_t, void*, toff_t) {}

// Returning 1 marks the message as handled, so libtiff doesn't pass it on to its global handler,
// which would print it.
int quiet(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Memory m{data, size};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
    TIFF* tif = TIFFClientOpenExt("fuzz.tif", "rm", &m, read_proc, write_proc, seek_proc,
                                  close_proc, size_proc, map_proc, unmap_proc, options);
    TIFFOpenOptionsFree(options);
    if (!tif)
        return 0;
    luImageHeaderExif header;
    lu_tiff_read_times(tif, header);
    const luTiffPixels px = lu_read_tiff(tif, size);
    TIFFClose(tif);
    // Pixels handed out must come with a real size and without a reason for failure. The trap
    // turns a breach into a crash that the fuzzer records.
    if (px.data && (px.layout.xdim < 1 || px.layout.ydim < 1 || !px.why.empty()))
        __builtin_trap();
    return 0;
}
