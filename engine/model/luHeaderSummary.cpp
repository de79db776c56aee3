/*
 * Collects the facts shown about an image and words the messages for files that cannot be opened,
 * read or held in memory. The summary prefers values from the opened file and leaves a field unset
 * when nothing supplies it. The failure texts go from the general to the specific: problems of the
 * path come first, then the errors recorded by the image readers, then a plain guess at an
 * unsupported format.
 */
#include "lucore/luHeaderSummary.h"
#include "lucore/luDebayer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string dims_text(int x, int y) {
    char text[64];
    std::snprintf(text, sizeof text, "%d x %d", x, y);
    return text;
}

void fill_time(luHeaderSummary& s, const luImageHeader& h) {
    if (const struct tm* t = h.image_time()) {
        s.has_time = true;
        s.time_parts = *t;
        return;
    }
    // Without a parsed time the first of these keys that is present supplies its raw text, so
    // their order is the order of preference.
    for (const char* key : {"DateTimeOriginal", "DateTime", "DATE-OBS"}) {
        auto it = h.find(key);
        if (it != h.end()) {
            s.time_text = it->second;
            return;
        }
    }
}

} // namespace

luHeaderSummary lu_header_summary(luImageFile& file) {
    luHeaderSummary s;
    luImageHeader* h = file.header();
    if (!h)
        return s;
    // The size of the pixels themselves: EXIF dimension keys keep the
    // camera's size when a picture is scaled down later.
    if (file.xdim() > 0)
        s.size = dims_text(file.xdim(), file.ydim());
    else if (h->xdim() > 0)
        s.size = dims_text(h->xdim(), h->ydim());
    if (h->bitpix() >= 1)
        s.bits = std::to_string(h->bitpix());
    fill_time(s, *h);
    const double exposure = file.exposure();
    if (exposure > 0) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", exposure);
        s.exposure = text;
    }
    if (const std::string bayer = lu_bayer_text(file); !bayer.empty())
        s.bayer = bayer;
    return s;
}

std::string lu_path_problem(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return "cannot read " + path + ": " + std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return path + " is a directory";
    if (S_ISFIFO(st.st_mode))
        return "not an image: " + path + " is a FIFO";
    if (S_ISSOCK(st.st_mode))
        return "not an image: " + path + " is a socket";
    if (!S_ISREG(st.st_mode))
        return "not an image: " + path + " is a device";
    // The file is opened only to learn whether it may be read, which stat does not tell.
    // O_NONBLOCK keeps the call from waiting should the path have become a FIFO since the check.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "cannot read " + path + ": " + std::strerror(errno);
    ::close(fd);
    return {};
}

std::string lu_open_failure_message(const std::string& path) {
    struct stat st {};
    // ENOTDIR means that a part of the path before the last is not a directory, so the file cannot
    // exist either.
    if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return "Sorry, File not found, or this format may not be supported: \n" + path;
    std::string text = "Error reading file: " + path + "\n";
    if (const std::string problem = lu_path_problem(path); !problem.empty())
        return text + "\n" + problem;
    // The error list is shared, so the lock is held until the function returns, covering the whole
    // loop below.
    std::lock_guard lock(luImageFile::errors_mutex());
    const luImageHeader& errors = luImageFile::errors();
    if (errors.size() == 0)
        return text + "\nthis format may not be supported";
    int shown = 0;
    for (const auto& pair : errors) {
        // At most ten entries are shown, to keep the message short.
        if (shown++ == 10)
            break;
        text += "\n" + pair.first + "  " + pair.second;
    }
    return text;
}

std::string lu_memory_message(luImageFile& file) {
    const int w = file.xdim(), h = file.ydim();
    if (w < 1 || h < 1)
        return "not enough memory";
    // The engine works on 32-bit monochrome or interleaved colour samples.
    int bytes = 4;
    if (dynamic_cast<luImageFileRgb16*>(&file))
        bytes = 6;
    else if (dynamic_cast<luImageFileRgb*>(&file))
        bytes = 3;
    return lu_memory_message(w, h, bytes);
}

std::string lu_memory_message(long long xdim, long long ydim, int bytes_per_pixel) {
    // Rounds up to whole units of 2^20 bytes: 4000 x 3000 pixels of 4 bytes are 48000000 bytes,
    // about 45.8 units, shown as 46. The long long parameters keep the product from overflowing
    // int.
    const long long mb = (xdim * ydim * bytes_per_pixel + (1 << 20) - 1) >> 20;
    return "not enough memory for a " + std::to_string(xdim) + " x " + std::to_string(ydim) +
           " image (" + std::to_string(mb) + " MB)";
}

std::string lu_pixels_failure_message(luImageFile& file) {
    std::string text = "cannot read the pixels of " + file.path();
    const long long w = file.xdim(), h = file.ydim();
    const long long memory = (long long)(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
    // The size is added only when 4 bytes per pixel exceed the physical memory: 50000 x 50000
    // pixels need 10^10 bytes, more than a machine with 8 GiB has.
    if (w > 0 && h > 0 && memory > 0 && w * h * 4 > memory)
        text += ": " + lu_memory_message(file);
    return text;
}

bool lu_has_pixels(luImageFile& file) {
    luImageBody* body = file.body();
    return body &&
           (body->imageBufferMonochrome() || body->imageBufferRGB16() || body->imageBufferRGB());
}
