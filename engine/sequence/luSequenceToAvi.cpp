#include "luclip/luAviDll.h"
#include "lucore/luImageBodyAdapter.h"
#include "lucore/luImageFile.h"
#include "lucore/luImageOptions.h"
#include "lucore/luImageSequence.h"
#include "lucore/luRowOrder.h"
#include "model/luLookahead.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const incompatible_size = "Incompatible image dimensions, run aborted";
const char* const no_memory = "Not enough memory for the video frames, run aborted";
const char* const no_rate = "The frame rate must be at least 1 frame per second";

/// The frame size of the whole video: the first file's, resampled; false
/// when the first file does not open.
bool video_size(const std::list<std::string>& files, double resample, double& w, double& h) {
    if (files.empty())
        return false;
    std::unique_ptr<luImageFile> first(luImageFile::open(files.front()));
    if (!first)
        return false;
    w = first->xdim();
    h = first->ydim();
    if (resample > 0.0) {
        w = std::trunc(resample * w);
        h = std::trunc(resample * h);
    }
    return true;
}

/// A frame holds at least one pixel, and its bytes fit the bitmap's 32-bit image size.
bool usable_size(double w, double h) {
    return w >= 1.0 && h >= 1.0 && std::floor((3.0 * w + 3.0) / 4.0) * 4.0 * h <= 4294967295.0;
}

const char* const denied_text = "\nAccess to the file was denied. ";

/// Whether `avi` can be written, so that a file of that name held read-only or
/// a folder without write access stops the run before any frame is read. An
/// older video of that name is only opened, never truncated: it stays as it
/// is until the finished new one replaces it. Returns the message for the
/// user, empty when the file can be written.
std::string check_output(const std::string& avi) {
    const std::string create_failed =
        "Could not create new file: " + avi + denied_text +
        "The file may be opened by another program." +
        "\nPlease stop any program using it or use another file name.";
    struct stat st {};
    const bool exists = ::stat(avi.c_str(), &st) == 0;
    const int flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | (exists ? 0 : O_CREAT | O_EXCL);
    const int fd = ::open(avi.c_str(), flags, 0666);
    if (fd < 0)
        return exists || errno != EEXIST ? create_failed : std::string();
    ::close(fd);
    if (!exists && ::unlink(avi.c_str()) != 0 && (errno == EACCES || errno == EPERM))
        return "Could not delete existing file: " + avi + denied_text +
               "\nPlease stop any program using it or use another file name.";
    return {};
}

/// One memory block: a 24-bit bitmap header followed by the pixel rows.
class FrameBlock {
public:
    FrameBlock(int w, int h)
        : m_w(w), m_h(h), m_row((3 * std::size_t(w) + 3) & ~std::size_t(3)),
          m_block(
              new (std::nothrow) unsigned char[sizeof(AVIDLL_BITMAPINFOHEADER) + image_size()]()) {
        if (!m_block)
            return;
        AVIDLL_BITMAPINFOHEADER hdr{};
        hdr.biSize = 40;
        hdr.biWidth = w;
        hdr.biHeight = h;
        hdr.biPlanes = 1;
        hdr.biBitCount = 24;
        hdr.biCompression = 0;
        hdr.biSizeImage = static_cast<decltype(hdr.biSizeImage)>(image_size());
        std::memcpy(m_block.get(), &hdr, sizeof hdr);
    }

    bool allocated() const { return m_block != nullptr; }

    AVIDLL_BITMAPINFOHEADER* header() {
        return reinterpret_cast<AVIDLL_BITMAPINFOHEADER*>(m_block.get());
    }
    std::size_t image_size() const { return m_row * m_h; }

    /// Stores top-down rows of 3 * w bytes bottom row first, each at a multiple of the row size.
    void fill(const unsigned char* rgb) {
        unsigned char* pixels = m_block.get() + sizeof(AVIDLL_BITMAPINFOHEADER);
        const std::size_t line = 3 * std::size_t(m_w);
        for (int y = 0; y < m_h; ++y)
            std::memcpy(pixels + std::size_t(m_h - 1 - y) * m_row, rgb + y * line, line);
    }

private:
    int m_w;
    int m_h;
    std::size_t m_row;
    std::unique_ptr<unsigned char[]> m_block;
};

/// Black and white level of a frame by the level method.
void frame_levels(const luImageSequence::AviOptions& o, double frame_black, double frame_white,
                  double& black, double& white) {
    switch (o.method) {
    case 1:
        black = frame_black + o.offset1;
        white = frame_black + o.offset2;
        break;
    case 2:
        black = frame_black + o.offset1;
        white = frame_white - o.offset2;
        break;
    case 3:
        black = frame_white - o.offset1;
        white = frame_white - o.offset2;
        break;
    default:
        black = o.offset1;
        white = o.offset2;
        break;
    }
    black = std::trunc(black);
    white = std::trunc(white);
}

/// The open video: the writer's handles from Init to Exit. Each step answers
/// false after a failure, with reason() the system's explanation.
class AviWriter {
public:
    AviWriter() { AVIDLL_Init(); }
    ~AviWriter() {
        close();
        AVIDLL_Exit();
    }
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    bool open(const std::string& path, int fps, FrameBlock& block, int w, int h) {
        errno = 0;
        if (!AVIDLL_FileOpenWrite(m_file, path.c_str()))
            return failed(EACCES);
        errno = 0;
        if (!AVIDLL_CreateStream(m_file, m_stream, fps,
                                 static_cast<unsigned long>(block.image_size()), w, h) ||
            !AVIDLL_SetOptions(m_stream, m_compressed, block.header()))
            return failed(EINVAL);
        return true;
    }

    bool add(FrameBlock& block) {
        errno = 0;
        return AVIDLL_AddFrame(m_compressed, m_count++, block.header()) || failed(EIO);
    }

    /// Writes the indexes and gives the file its name; the frames added so far stay.
    bool close() {
        if (m_closed)
            return m_error == 0;
        m_closed = true;
        AVIDLL_CloseStream(m_stream, m_compressed, 0);
        errno = 0;
        const bool ok = AVIDLL_CloseFile(m_file);
        if (!ok)
            failed(EIO);
        return ok && m_error == 0;
    }

    std::string reason() const { return std::strerror(m_error); }

private:
    /// Records the first failure: errno, or `fallback` when the step set none.
    bool failed(int fallback) {
        if (m_error == 0)
            m_error = errno != 0 ? errno : fallback;
        return false;
    }

    int m_file = 0;
    int m_stream = 0;
    int m_compressed = 0;
    int m_count = 0;
    int m_error = 0;
    bool m_closed = false;
};

} // namespace

namespace {

enum class Frame { skipped, wrong_size, ready, no_memory };

/// A file rendered ahead of the writer: its verdict and, when ready, its block.
struct RenderedFrame {
    Frame frame = Frame::skipped;
    std::unique_ptr<FrameBlock> block;
};

/// Bytes of the frames rendered ahead of the one being written: each holds
/// its file's 32-bit pixels, their 8-bit colour and the block.
constexpr std::size_t frames_budget = std::size_t(128) << 20;
constexpr std::size_t frame_bytes_per_pixel = 4 + 3 + 3;

/// One file as the next frame: gamma, resampling with the levels measured
/// before an enlargement or after a reduction, then 8-bit colour into the block.
Frame render_frame(const std::string& path, const luImageSequence::AviOptions& o, int w, int h,
                   FrameBlock& block) {
    std::unique_ptr<luImageFile> file(luImageFile::open(path));
    if (!file)
        return Frame::skipped;
    double frame_black = 0.0, frame_white = 0.0;
    auto measure = [&] { file->body()->scanMinMax(frame_black, frame_white); };
    file->set_gamma(o.gamma);
    if (o.resample >= 1.0) {
        measure();
        file->set_scale(o.resample);
    } else if (o.resample > 0.0) {
        file->set_scale(o.resample);
        measure();
    } else {
        measure();
    }
    if (file->xdim() != w || file->ydim() != h)
        return Frame::wrong_size;
    double black = 0.0, white = 0.0;
    frame_levels(o, frame_black, frame_white, black, white);
    luImageOptions levels(black, white, bitpix_rgb24);
    luImageBodyAdapter adapter(file.get());
    adapter.set_options(&levels);
    adapter.set_flip(lu_picture_flipped(*file, lu_flip()));
    const unsigned char* rgb = adapter.rgb_buffer();
    if (!rgb)
        return Frame::skipped;
    block.fill(rgb);
    return Frame::ready;
}

} // namespace

bool luImageSequence::saveToAvi(const std::list<std::string>& files, const AviOptions& options,
                                const std::string& avi) {
    if (options.fps < 1) {
        message(no_rate);
        return false;
    }
    double width = 0.0, height = 0.0;
    if (!video_size(files, options.resample, width, height))
        return false;
    if (!usable_size(width, height)) {
        message(incompatible_size);
        return false;
    }
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    const std::string problem = check_output(avi);
    if (!problem.empty()) {
        message(problem);
        return false;
    }
    FrameBlock block(w, h);
    if (!block.allocated()) {
        message(no_memory);
        return false;
    }
    AviWriter writer;
    if (!writer.open(avi, options.fps, block, w, h)) {
        message("could not write " + avi + ": " + writer.reason());
        return false;
    }
    // Frames are rendered several at once, ahead of the writer, which takes
    // them in list order.
    auto render = [&options, w, h](const std::string& path) {
        RenderedFrame out;
        out.block = std::make_unique<FrameBlock>(w, h);
        out.frame = out.block->allocated() ? render_frame(path, options, w, h, *out.block)
                                           : Frame::no_memory;
        return out;
    };
    luLookahead<RenderedFrame, std::list<std::string>::const_iterator, decltype(render)> ahead(
        files.begin(), files.end(),
        lu_items_ahead(std::size_t(w) * std::size_t(h) * frame_bytes_per_pixel, frames_budget),
        render);
    bool sizes_match = true;
    bool written = true;
    bool memory = true;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (cancelled())
            break;
        const RenderedFrame rendered = ahead.next();
        if (rendered.frame == Frame::wrong_size) {
            sizes_match = false;
            break;
        }
        if (rendered.frame == Frame::no_memory) {
            memory = false;
            break;
        }
        if (rendered.frame == Frame::ready) {
            written = writer.add(*rendered.block);
            if (!written)
                break;
            step();
        }
    }
    if (!writer.close() || !written) {
        message("could not write " + avi + ": " + writer.reason());
        return false;
    }
    if (!memory)
        message(no_memory);
    if (!sizes_match)
        message(incompatible_size);
    return sizes_match && memory;
}
