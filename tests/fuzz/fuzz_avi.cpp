// libFuzzer target of the AVI reader: any bytes, as a file in memory, read
// frame by frame, in both modes, forwards and backwards.
#include "luclip/luAviFile.h"
#include "luclip/luAviMessage.h"
#include "memory_file.h"

#include <cstdint>
#include <memory>
#include <string>

namespace {

void check(const AVIDLL_BITMAPINFOHEADER* dib, luAviFile& avi) {
    if (!dib)
        return;
    const bool raw = dib->biBitCount == 8;
    if ((dib->biBitCount != 24 && !raw) || dib->biWidth != avi.width() ||
        dib->biHeight != avi.height())
        __builtin_trap();
    // Touch the last pixel byte: the whole bitmap must be there.
    const auto* bytes = reinterpret_cast<const volatile std::uint8_t*>(dib);
    (void)bytes[40 + (raw ? 1024 : 0) + dib->biSizeImage - 1];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (lu_avi_set_message_handler([](auto&, auto&) {}), true);
    (void)quiet;
    const MemoryFile file(data, size);
    if (!file.ok())
        return 0;
    std::unique_ptr<luAviFile> avi(luAviFile::open(file.path()));
    if (!avi)
        return 0;
    const int n = avi->frame_count();
    for (int f : {0, n - 1, n / 2, 1, n, -1}) {
        avi->select_frame(f);
        check(avi->frame_dib(), *avi);
    }
    avi->set_raw_mode(true);
    check(avi->frame_dib(), *avi);
    return 0;
}
