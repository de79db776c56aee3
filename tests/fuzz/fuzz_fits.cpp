// Fuzzes the FITS open path: the bytes become a file, whose HDUs are listed,
// which is opened, its cards and time read, and its pixels loaded. The file lives in memory (an
// anonymous memfd), so that no run leaves anything in /dev/shm or /tmp.
#include "lufits/luFitsFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

/// The path of the process's in-memory scratch file, or empty.
const std::string& scratch_path() {
    static const std::string path = [] {
        const int fd = ::memfd_create("fuzz-fits", MFD_CLOEXEC);
        return fd < 0 ? std::string() : "/proc/self/fd/" + std::to_string(fd);
    }();
    return path;
}

int scratch_fd() {
    return std::stoi(scratch_path().substr(14));
}

bool write_scratch(const std::uint8_t* data, std::size_t size) {
    const int fd = scratch_fd();
    if (::ftruncate(fd, 0) != 0)
        return false;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, off_t(done));
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (scratch_path().empty() || !write_scratch(data, size))
        return 0;
    std::vector<luFitsFile::Hdu> hdus;
    std::string error;
    luFitsFile::list_hdus(scratch_path(), hdus, error);
    luFitsFile fits;
    if (!fits.open(scratch_path(), true))
        return 0;
    int y, mo, d, h, mi, s;
    fits.obs_time(y, mo, d, h, mi, s);
    std::size_t cards = 0;
    for (const auto& c : fits)
        cards += c.first.size() + c.second.size();
    for (const auto& r : fits.records())
        cards += r.text.size() + r.comment.size();
    if (fits.is_colour())
        std::unique_ptr<unsigned short[]> pixels(fits.image_short());
    else
        std::unique_ptr<std::uint32_t[]> pixels(fits.image_long());
    return cards == std::size_t(-1);
}
