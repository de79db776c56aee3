/*
 * Serves the frames of a video as bitmaps. The constructor opens the stream and fetches the first
 * frame; select_frame fetches another, and frame_dib hands out the bitmap of the current one. A
 * fetch either reads stored rows straight into the bitmap or keeps a decoded frame, which is
 * converted only when a bitmap is asked for. Raw mode reads the stored sample again and fills a
 * separate grey bitmap. Each fetch resets the state that ties bitmap and decoded frame to the
 * current index.
 */
#include "luAviFileRep.h"

#include "luclip/luAviMessage.h"
#include "lucommon/luReadableFile.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
}

#include <cstring>
#include <new>

namespace {

constexpr std::size_t palette_bytes = 1024;

// Pixels start 40 + 1024 = 1064 bytes into the block. This fits only the raw mode bitmap, as the
// 24-bit one has no palette.
std::uint8_t* pixels_of(std::uint32_t* block) {
    return reinterpret_cast<std::uint8_t*>(block) + sizeof(AVIDLL_BITMAPINFOHEADER) + palette_bytes;
}

} // namespace

// The reader's entry, looked up by luAviFile::open when the module is loaded.
extern "C" luAviFile* lu_avi_reader_open(const char* path) {
    // Null comes back only when there is no memory for the object; a file that cannot be read
    // still gives a reader, without a current frame.
    return new (std::nothrow) luAviFile_rep(path);
}

luAviFile_rep::luAviFile_rep(const std::string& path) : m_path(path) {
    if (!open_stream())
        return;
    m_first = 0;
    // With no frames this is -1, and select_frame then refuses any index.
    m_last = m_video->frame_count() - 1;
    m_index = m_first;
    // Uncompressed bottom-up frames already are bitmap rows: they are read
    // without a decoder. Other frames take the size of the first one decoded.
    m_direct = m_video->stored_as_bitmap();
    // The size must be known before the fetch below, which works out the expected byte count from
    // it.
    if (m_direct) {
        m_width = m_video->width();
        m_height = m_video->height();
    }
    fetch(m_first);
    if (!m_have) {
        lu_avi_message("Unable to read video frame", "AVIStreamGetFrame");
        m_width = m_height = 0;
    }
}

luAviFile_rep::~luAviFile_rep() {
    close();
}

/// Opens the file and its video stream; false, with the message shown, when
/// there is no stream. A stream that cannot be decoded is kept for its counts.
/// Only regular files reach FFmpeg: a FIFO would block it.
bool luAviFile_rep::open_stream() {
    const std::string reason = lu_unreadable_reason(m_path);
    if (!reason.empty()) {
        lu_avi_message("Unable to open " + m_path + ": " + reason, "AVIFileOpen");
        return false;
    }
    m_video = std::make_unique<luFfmpegVideo>();
    switch (m_video->open(m_path)) {
    case luFfmpegVideo::Open::ok:
        return true;
    case luFfmpegVideo::Open::no_file: {
        const std::string& why = m_video->open_error();
        lu_avi_message("Unable to open " + m_path + (why.empty() ? "" : ": " + why), "AVIFileOpen");
        break;
    }
    case luFfmpegVideo::Open::no_stream:
        lu_avi_message("Unable to open the AVI stream", "AVIFileGetStream");
        break;
    case luFfmpegVideo::Open::no_info:
        lu_avi_message("Unable to obtain stream header information", "AVIStreamInfo");
        return true;
    case luFfmpegVideo::Open::no_decoder:
        lu_avi_message("Unable to prepare decompression for video stream", "AVIStreamGetFrameOpen");
        return true;
    }
    // Only the cases without a usable stream get here. The reset must follow the message, because
    // the error text is a reference into m_video.
    m_video.reset();
    return false;
}

void luAviFile_rep::close() {
    m_have = false;
    // The decoded frame belongs to m_video and is freed with it, so this pointer must not outlive
    // the reset below.
    m_current = nullptr;
    m_bitmap = nullptr;
    m_video.reset();
    m_path.clear();
    m_first = m_last = m_index = -1;
    m_width = m_height = 0;
    m_raw_bitmap.reset();
}

int luAviFile_rep::select_frame(int n) {
    if (!m_video)
        return 0;
    // An index outside the video leaves the current frame and its bitmap untouched: of 100 frames,
    // 99 is accepted and 100 is not. An accepted index stays selected even if its fetch fails.
    if (n < m_first || n > m_last)
        return m_index;
    m_index = n;
    fetch(n);
    return m_index;
}

void luAviFile_rep::fetch(int n) {
    m_current = nullptr;
    m_converted = false;
    m_bitmap = nullptr;
    // Rows count with their padding: 5 pixels take 15 bytes, padded to 16, so 3 rows make 48.
    const std::size_t bytes = luDibFrame::row_bytes(m_width, 24) * m_height;
    // A frame whose stored size differs, or whose read fails, goes on to the decoder. A partly
    // filled bitmap is not handed out, since m_bitmap is still null.
    if (m_direct && m_video->holds_stored(n, bytes)) {
        std::uint8_t* pixels = m_dib.pixels(m_width, m_height);
        if (pixels && m_video->read_stored(n, pixels, bytes)) {
            m_bitmap = m_dib.bitmap();
            // Marking the frame as converted keeps normal_dib from converting m_current, which is
            // null on this path.
            m_converted = m_have = true;
            return;
        }
    }
    m_current = m_video->frame(n);
    m_have = m_current != nullptr;
    // The first decoded frame fixes the size; later frames of another size are scaled to it by the
    // conversion.
    if (m_current && m_width == 0) {
        m_width = m_current->width;
        m_height = m_current->height;
    }
}

const AVIDLL_BITMAPINFOHEADER* luAviFile_rep::frame_dib() {
    return m_raw ? raw_dib() : normal_dib();
}

const AVIDLL_BITMAPINFOHEADER* luAviFile_rep::normal_dib() {
    if (!m_have)
        return nullptr;
    if (!m_converted) {
        m_bitmap = m_dib.convert(m_current, m_width, m_height);
        // Set after a failure too, so further calls for this frame return null without trying
        // again.
        m_converted = true;
    }
    return m_bitmap;
}

const AVIDLL_BITMAPINFOHEADER* luAviFile_rep::raw_dib() {
    if (!m_have)
        return nullptr;
    if (!m_video->stored_dib24()) {
        lu_avi_message("Reverting to normal display", "Input AVI is not 24 bit");
        // Raw mode stays off from here until it is set again, so the message does not return with
        // each frame.
        m_raw = false;
        return normal_dib();
    }
    if (!m_raw_bitmap && !build_raw_bitmap()) {
        m_raw = false;
        return normal_dib();
    }
    luFfmpegVideo::ReadError error;
    const AVPacket* sample = m_video->sample(m_index, error);
    const std::size_t bytes = std::size_t(m_width) * m_height;
    // One byte per pixel is needed, 307200 for 640 x 480. A shorter sample is dropped here and
    // reported below as a disk error.
    if (sample && std::size_t(sample->size) < bytes)
        sample = nullptr;
    if (!sample) {
        lu_avi_message(error == luFfmpegVideo::ReadError::memory
                           ? "There was not enough memory to complete the read operation."
                           : "A disk error occurred while reading the file.",
                       "AVIStreamRead");
        return nullptr;
    }
    // The sample's first bytes are the sensor rows, top row first.
    std::uint8_t* pixels = pixels_of(m_raw_bitmap.get());
    for (int r = 0; r < m_height; ++r)
        std::memcpy(pixels + std::size_t(m_height - 1 - r) * m_width,
                    sample->data + std::size_t(r) * m_width, m_width);
    return reinterpret_cast<const AVIDLL_BITMAPINFOHEADER*>(m_raw_bitmap.get());
}

/// The 8-bit grey bitmap of raw mode; false, with the message shown, when the
/// width does not allow it.
bool luAviFile_rep::build_raw_bitmap() {
    // With a width divisible by 4 the 8-bit rows need no padding, which lets raw_dib copy them end
    // to end.
    if (m_width % 4 != 0) {
        lu_avi_message("Image width  is not a multiplum of 4.\nReverting to colour",
                       "Image dimension not supported in RAW mode");
        return false;
    }
    AVIDLL_BITMAPINFOHEADER h = luDibFrame::header(m_width, m_height, 24);
    h.biBitCount = 8;
    // The 24-bit rows have no padding at such widths, so the division is exact: 921600 bytes
    // become 307200 for 640 x 480.
    h.biSizeImage /= 3;
    const std::size_t bytes = sizeof h + palette_bytes + h.biSizeImage;
    m_raw_bitmap.reset(new (std::nothrow) std::uint32_t[(bytes + 3) / 4]);
    if (!m_raw_bitmap)
        return false;
    std::memcpy(m_raw_bitmap.get(), &h, sizeof h);
    std::uint32_t* palette = m_raw_bitmap.get() + sizeof h / 4;
    // Equal blue, green and red make grey: entry 128 is 0x00808080.
    for (std::uint32_t i = 0; i < 256; ++i)
        palette[i] = i | i << 8 | i << 16;
    return true;
}
