#pragma once

#include "luclip/luClipExport.h"

#include <cstdint>

/// The 40-byte bitmap header of a packed device-independent bitmap, all
/// little-endian. In memory it is followed by the palette (biClrUsed x 4
/// bytes) and the pixel rows, bottom row first, each padded to 4 bytes.
struct LUCLIP_API AVIDLL_BITMAPINFOHEADER {
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};
static_assert(sizeof(AVIDLL_BITMAPINFOHEADER) == 40);

// The AVI writer: integer handles for files and streams. Handles count 1, 2,
// 3, ... in each table from AVIDLL_Init until AVIDLL_Exit and are never
// reused in between. One writer at a time in the process. Every function
// answers true on success.

/// Starts a new run: empties both tables (finishing files still open).
LUCLIP_API bool AVIDLL_Init();
/// Starts the file; `file` gets a new handle even when the open fails (errno
/// then says why). The video is written under a temporary name beside `path`
/// ("<path>.part-<pid>-<n>") and takes its own name when it is closed, so an
/// older file of that name stays as it was until then.
LUCLIP_API bool AVIDLL_FileOpenWrite(int& file, const char* path);
/// A video stream ("vids", scale 1, `rate` frames per second, frame rectangle
/// 0, 0, width, height); `stream` gets a new handle.
LUCLIP_API bool AVIDLL_CreateStream(int file, int& stream, int rate, unsigned long bufsize,
                                    int width, int height);
/// Uncompressed DIB frames ("DIB ") on top of `stream`, with `format` and its
/// palette (biSize + 4 * biClrUsed bytes) as the stream format; `compressed`
/// gets a new handle.
LUCLIP_API bool AVIDLL_SetOptions(int stream, int& compressed,
                                  const AVIDLL_BITMAPINFOHEADER* format);
/// Writes the biSizeImage bytes after the header and palette of `frame` as
/// key frame `index`; frames are written in order 0, 1, 2, ...
LUCLIP_API bool AVIDLL_AddFrame(int stream, int index, const AVIDLL_BITMAPINFOHEADER* frame);
/// A text stream ("txts", "DRAW", rate 60, rectangle 0, top, width, top + height)
/// stored under the handle `stream`; `text` is not used.
LUCLIP_API bool AVIDLL_SetText(int file, int stream, const char* text, int width, int top,
                               int height);
/// Writes `text` with its terminating zero as key sample `index`.
LUCLIP_API bool AVIDLL_AddText(int stream, int index, const char* text);
/// Releases the streams of the non-zero handles.
LUCLIP_API bool AVIDLL_CloseStream(int s1, int s2, int s3);
/// Finishes and closes the file: indexes and headers are written here, then the
/// file takes its name. False, with errno set, when the file could not be
/// completed (its temporary is then removed and an older file of the name kept).
/// After a failed AVIDLL_AddFrame the frames before it are kept, unless an older
/// file of that name exists: that one is kept instead and the answer is false.
LUCLIP_API bool AVIDLL_CloseFile(int file);
/// Empties both tables (finishing files still open).
LUCLIP_API bool AVIDLL_Exit();

/// Removes the temporary files of every video not yet closed. Async-signal-safe,
/// for a program's Ctrl+C path when it exits without closing its videos (a
/// program that closes them keeps their frames under their own names).
LUCLIP_API void AVIDLL_RemoveUnfinished();
