/*
 * Builds packed 24-bit bitmaps in one memory block that is reused while the size stays the same. A
 * decoded frame passes through convert, which gets the block, brings the picture to BGR24 with
 * libswscale if needed and copies the rows in upside down. The other way in is pixels, which
 * prepares the header and leaves the rows to the caller. Since both share the block, a new result
 * overwrites the one before.
 */
#include "luDibFrame.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <new>

namespace {

bool is_yuv(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    // Grey formats have fewer than three components and are left out along with RGB and palette
    // formats, as is a format FFmpeg does not know.
    return d && !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) && d->nb_components >= 3;
}

/// The number a file put into an enumeration field: the decoder copies it from
/// the stream unchecked, so it may lie outside the enumeration.
template <class Enum> int stored_value(const Enum& field) {
    int value = 0;
    static_assert(sizeof value == sizeof field);
    // The bytes are copied because loading a number outside the range of such an enumeration has
    // no defined result in C++.
    std::memcpy(&value, &field, sizeof value);
    return value;
}

/// The colour matrix and range the frame says it has, as FFmpeg's own
/// conversion would apply them.
void set_colour_details(SwsContext* sws, const AVFrame* frame) {
    const auto format = static_cast<AVPixelFormat>(frame->format);
    if (!is_yuv(format))
        return;
    // The YUVJ formats mean full range by themselves, whatever the range field says.
    const bool full = stored_value(frame->color_range) == AVCOL_RANGE_JPEG ||
                      format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
                      format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P ||
                      format == AV_PIX_FMT_YUVJ411P;
    const int stored = stored_value(frame->colorspace);
    // A stored 500 or -1 is outside the table and gets the default matrix, just like an
    // unspecified one.
    const bool known = stored >= 0 && stored < AVCOL_SPC_NB && stored != AVCOL_SPC_UNSPECIFIED;
    const int space = known ? stored : SWS_CS_DEFAULT;
    // The output is full range with neutral settings: brightness 0, and contrast and saturation
    // 1.0 in 16.16 fixed point, which is 1 << 16.
    sws_setColorspaceDetails(sws, sws_getCoefficients(space), full,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
}

} // namespace

AVIDLL_BITMAPINFOHEADER luDibFrame::header(int width, int height, int bits) {
    AVIDLL_BITMAPINFOHEADER h{};
    h.biSize = sizeof(AVIDLL_BITMAPINFOHEADER);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<std::uint16_t>(bits);
    h.biSizeImage = static_cast<std::uint32_t>(row_bytes(width, bits) * height);
    return h;
}

// The allocation may fail and leave null. to_bgr24 checks for that, and frames that are already
// BGR24 of the right size do not need it.
luDibFrame::luDibFrame() : m_bgr(av_frame_alloc()) {}

luDibFrame::~luDibFrame() {
    sws_freeContext(m_sws);
    av_frame_free(&m_bgr);
}

const AVIDLL_BITMAPINFOHEADER* luDibFrame::convert(const AVFrame* frame, int width, int height) {
    if (!frame || width <= 0 || height <= 0 || !allocate(width, height))
        return nullptr;
    const AVFrame* bgr = to_bgr24(frame, width, height);
    if (!bgr)
        return nullptr;
    fill_rows(bgr);
    return bitmap();
}

std::uint8_t* luDibFrame::pixels(int width, int height) {
    if (width <= 0 || height <= 0 || !allocate(width, height))
        return nullptr;
    // The caller has to fill the padding bytes as well, because a new block is not cleared.
    return reinterpret_cast<std::uint8_t*>(m_block.get()) + sizeof(AVIDLL_BITMAPINFOHEADER);
}

bool luDibFrame::allocate(int width, int height) {
    if (m_block && width == m_width && height == m_height)
        return true;
    const AVIDLL_BITMAPINFOHEADER h = header(width, height, 24);
    const std::size_t bytes = sizeof h + std::size_t(h.biSizeImage);
    // The byte count is rounded up to whole 32-bit words, which also align the header. After a
    // failure the block is null, so the next call tries again even for the same size.
    m_block.reset(new (std::nothrow) std::uint32_t[(bytes + 3) / 4]);
    if (!m_block)
        return false;
    std::memcpy(m_block.get(), &h, sizeof h);
    m_width = width;
    m_height = height;
    return true;
}

/// The frame itself when it already is width x height BGR24, else a converted copy.
const AVFrame* luDibFrame::to_bgr24(const AVFrame* frame, int width, int height) {
    if (frame->format == AV_PIX_FMT_BGR24 && frame->width == width && frame->height == height)
        return frame;
    const auto format = static_cast<AVPixelFormat>(frame->format);
    if (!m_bgr || !sws_isSupportedInput(format))
        return nullptr;
    // The call returns the old context if it still fits; otherwise it frees that one and makes
    // another, so the old pointer must not be used afterwards.
    SwsContext* sws =
        sws_getCachedContext(m_sws, frame->width, frame->height, format, width, height,
                             AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws) {
        // The old context is already gone here, and keeping its pointer would make the destructor
        // free it twice.
        m_sws = nullptr;
        return nullptr;
    }
    const Source source{frame->format, frame->width, frame->height,
                        stored_value(frame->color_range), stored_value(frame->colorspace)};
    // A reused context keeps its colour settings, so they are set again when the frame's range or
    // matrix changes, even at the same size and format.
    if (sws != m_sws || !(source == m_source))
        set_colour_details(sws, frame);
    m_sws = sws;
    m_source = source;
    // The buffer is kept between frames of one size. The data check makes a new attempt after an
    // earlier allocation failed.
    if (m_bgr->width != width || m_bgr->height != height || !m_bgr->data[0]) {
        av_frame_unref(m_bgr);
        m_bgr->format = AV_PIX_FMT_BGR24;
        m_bgr->width = width;
        m_bgr->height = height;
        if (av_frame_get_buffer(m_bgr, 0) < 0)
            return nullptr;
    }
    // The result is the number of rows written; anything but the full height counts as a failure.
    if (sws_scale(m_sws, frame->data, frame->linesize, 0, frame->height, m_bgr->data,
                  m_bgr->linesize) != height)
        return nullptr;
    return m_bgr;
}

/// Copies the top-down BGR24 rows into the bitmap, bottom row first, with zero padding.
void luDibFrame::fill_rows(const AVFrame* bgr) {
    auto* pixels = reinterpret_cast<std::uint8_t*>(m_block.get()) + sizeof(AVIDLL_BITMAPINFOHEADER);
    const std::size_t stride = row_bytes(m_width, 24);
    const std::size_t used = std::size_t(m_width) * 3;
    for (int y = 0; y < m_height; ++y) {
        std::uint8_t* row = pixels + stride * (m_height - 1 - y);
        // Source rows are linesize bytes apart, which can exceed the used bytes or be negative,
        // hence the signed offset. At width 5, 15 bytes are copied and 1 is zeroed.
        std::memcpy(row, bgr->data[0] + std::ptrdiff_t(y) * bgr->linesize[0], used);
        std::memset(row + used, 0, stride - used);
    }
}
