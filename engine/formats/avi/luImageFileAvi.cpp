/*
 * Decodes one AVI frame at a time into a buffer of three 16-bit samples per pixel. Opening a file
 * attaches a reader, decodes its current frame and copies the bitmap's header fields into the
 * image header; selecting a frame moves the reader and decodes again. Each decode first frees the
 * old pixels, so a failed one leaves no stale picture behind.
 */
#include "lucore/luImageFileAvi.h"

#include "luclip/luAviFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// The 256 four-byte colour entries before 8-bit pixels. They are skipped, and the pixel bytes
// serve directly as grey values.
constexpr std::size_t palette_bytes = 1024;

// Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes, stored as 16.
std::size_t row_bytes(int width, int bits) {
    return (std::size_t(width) * bits + 31) / 32 * 4;
}

/// Where the pixel rows start and how many bytes a row takes; false when the
/// bitmap is not one of 24, 8 or 16 bits of the expected size.
bool pixel_layout(const AVIDLL_BITMAPINFOHEADER& h, int xdim, int ydim, std::size_t& offset,
                  std::size_t& stride) {
    const int bits = h.biBitCount;
    if ((bits != 24 && bits != 8 && bits != 16) || h.biWidth != xdim ||
        std::abs(h.biHeight) != ydim || h.biSize < sizeof h)
        return false;
    offset = h.biSize + (bits == 8 ? palette_bytes : 0);
    // Rows of 16-bit pixels are taken as packed, without padding: 5 pixels take 10 bytes.
    stride = bits == 16 ? 2 * std::size_t(xdim) : row_bytes(xdim, bits);
    // Uncompressed bitmaps may leave biSizeImage at 0, so it is compared with the rows only when
    // given.
    return h.biSizeImage == 0 || std::size_t(h.biSizeImage) >= stride * ydim;
}

} // namespace

luImageBodyAvi::luImageBodyAvi(luImageFile* file) : luImageBodyRgb16(file) {}

luImageBodyAvi::~luImageBodyAvi() = default;

bool luImageBodyAvi::load(const std::string& path) {
    free_pixels();
    m_avi.reset();
    return attach(std::unique_ptr<luAviFile>(luAviFile::open(path)));
}

// Takes ownership of the reader, which may be null. The result reflects the decoding alone,
// whether or not a header was filled.
bool luImageBodyAvi::attach(std::unique_ptr<luAviFile> reader) {
    m_avi = std::move(reader);
    if (!m_avi)
        return false;
    const bool ok = decode_frame();
    if (xdim() > 0 && file() && file()->header()) {
        const auto* dib = reinterpret_cast<const unsigned char*>(m_avi->frame_dib());
        if (dib)
            fill_header(dib);
    }
    return ok;
}

void luImageBodyAvi::fill_header(const unsigned char* dib) {
    AVIDLL_BITMAPINFOHEADER h;
    // Copied out because a byte pointer need not be aligned for the structure.
    std::memcpy(&h, dib, sizeof h);
    luImageHeader* header = file()->header();
    // Cleared first so that loading again does not append a second set of entries.
    header->clear();
    header->push_back("Number of frames", long(m_avi->frame_count()));
    header->push_back("biSize", long(h.biSize));
    header->push_back("biWidth", long(h.biWidth));
    header->push_back("biHeight", long(h.biHeight));
    header->push_back("biPlanes", long(h.biPlanes));
    header->push_back("biBitCount", long(h.biBitCount));
    header->push_back("biCompression", long(h.biCompression));
    header->push_back("biSizeImage", long(h.biSizeImage));
    header->push_back("biXPelsPerMeter", long(h.biXPelsPerMeter));
    header->push_back("biYPelsPerMeter", long(h.biYPelsPerMeter));
    header->push_back("biClrUsed", long(h.biClrUsed));
    header->push_back("biClrImportant", long(h.biClrImportant));
}

bool luImageBodyAvi::decode_frame() {
    free_pixels();
    if (!m_avi)
        return false;
    const auto* dib = reinterpret_cast<const unsigned char*>(m_avi->frame_dib());
    return dib && decode_bitmap(dib);
}

/// Fills the buffer from a packed bitmap; rows are stored bottom row first
/// unless biHeight is negative, and the buffer's first row is the top.
bool luImageBodyAvi::decode_bitmap(const unsigned char* dib) {
    AVIDLL_BITMAPINFOHEADER h;
    std::memcpy(&h, dib, sizeof h);
    const int xdim = m_avi->width(), ydim = m_avi->height();
    std::size_t offset = 0, stride = 0;
    if (xdim <= 0 || ydim <= 0 || !pixel_layout(h, xdim, ydim, offset, stride))
        return false;
    const std::size_t count = std::size_t(xdim) * ydim * 3;
    // Running out of memory is reported as a failed decode, not thrown.
    auto* out = new (std::nothrow) unsigned short[count];
    if (!out)
        return false;
    // Reversed start values let the first 16-bit pixel set both limits.
    unsigned short lo = 65535, hi = 0;
    for (int y = 0; y < ydim; ++y) {
        // With 480 rows and a positive biHeight, output row 0 reads stored row 479.
        const unsigned char* row = dib + offset + stride * (h.biHeight < 0 ? y : ydim - 1 - y);
        unsigned short* o = out + std::size_t(y) * xdim * 3;
        for (int x = 0; x < xdim; ++x, o += 3) {
            if (h.biBitCount == 24) {
                o[0] = row[3 * x];
                o[1] = row[3 * x + 1];
                o[2] = row[3 * x + 2];
                continue;
            }
            unsigned short v = row[x];
            if (h.biBitCount == 16) {
                // Low byte first: 0x34, 0x12 gives 0x1234.
                v = static_cast<unsigned short>(row[2 * x] | row[2 * x + 1] << 8);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            o[0] = o[1] = o[2] = v;
        }
    }
    // Hands the buffer over to the body, so it is not freed here.
    set_pixels(out, xdim, ydim);
    if (h.biBitCount == 16)
        set_range(lo, hi);
    else
        set_range(0.0, 255.0);
    return true;
}

int luImageBodyAvi::select_frame(int n) {
    if (!m_avi)
        return -1;
    const int index = m_avi->select_frame(n);
    // The index returned is the reader's; whether decoding succeeded shows only in the pixels.
    decode_frame();
    return index;
}

int luImageBodyAvi::frame_index() {
    return m_avi ? m_avi->frame_index() : -1;
}

int luImageBodyAvi::frame_count() {
    return m_avi ? m_avi->frame_count() : 0;
}

// Saving as AVI is not supported: the path and options are ignored and the result is always false.
bool luImageFileAvi::save(const std::string&, luImageOptions*) {
    body();
    return false;
}

int luImageFileAvi::frame_index() {
    body();
    return m_body.frame_index();
}

int luImageFileAvi::select_frame(int n) {
    body();
    return m_body.select_frame(n);
}

int luImageFileAvi::frame_count() {
    body();
    return m_body.frame_count();
}
