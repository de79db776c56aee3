/*
 * Finds out what a path holds from its first bytes and hands the contents to cfitsio, from disk or
 * out of memory. load comes first: a plain file leaves m_memory null, a gzip or zip file fills it,
 * and size, read_at, pad_to and open choose their way by that pointer. pad_to may turn a plain
 * file into a mapping, so it belongs before open, which gives cfitsio the addresses of m_memory
 * and m_size. release undoes each of these states, with m_mapped telling munmap from free.
 */
#include "luFitsSource.h"

#include "luFitsZipEntry.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace lufits {

namespace {

enum class Kind { plain, gzip, zip, unsupported };

Kind kind_of(const unsigned char* m, std::size_t n) {
    if (n >= 2 && m[0] == 0x1f && m[1] == 0x8b)
        return Kind::gzip;
    // cfitsio takes any file starting with "PK" for a zip and any "BZ" for
    // bzip2, so these never reach it as plain files.
    if (n >= 2 && m[0] == 'P' && m[1] == 'K')
        return Kind::zip;
    if (n >= 2 && m[0] == 'B' && m[1] == 'Z')
        return Kind::unsupported;
    // These share gzip's first byte, so the second one has to tell them apart.
    if (n >= 2 && m[0] == 0x1f && (m[1] == 0x9d || m[1] == 0x1e || m[1] == 0xa0))
        return Kind::unsupported;
    return Kind::plain;
}

/// The first bytes of the file; false with the system's reason when it
/// cannot be read.
bool magic(const std::string& path, std::vector<unsigned char>& bytes, std::string& error) {
    bytes.assign(4, 0);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd < 0 ? -1 : ::read(fd, bytes.data(), bytes.size());
    // The message is built before close, which may change errno.
    if (n < 0)
        error = "cannot read " + path + ": " + std::strerror(errno);
    if (fd >= 0)
        ::close(fd);
    // Shrinks to the bytes really read: an empty file gives an empty vector and still returns
    // true, and kind_of then takes it as plain.
    bytes.resize(n > 0 ? std::size_t(n) : 0);
    return n >= 0;
}

bool read_file(const std::string& path, std::vector<unsigned char>& out, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    bool ok = fd >= 0 && ::fstat(fd, &st) == 0;
    if (ok)
        out.resize(std::size_t(st.st_size));
    std::size_t done = 0;
    // read may return fewer bytes than asked for, so the loop goes on from `done` until the size
    // found by fstat is reached.
    while (ok && done < out.size()) {
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A file that shrank after fstat ends early; read sets no errno at the end of a file, so
        // EIO supplies the reason.
        if (n == 0)
            errno = EIO;
        if (n <= 0)
            ok = false;
        else
            done += std::size_t(n);
    }
    if (!ok)
        error = "cannot read " + path + ": " + std::strerror(errno);
    if (fd >= 0)
        ::close(fd);
    return ok;
}

/// What a path that is not a regular file is, for the message that refuses it.
std::string not_regular(const std::string& path, mode_t mode) {
    if (S_ISDIR(mode))
        return path + " is a directory";
    const char* kind = S_ISFIFO(mode)   ? "a FIFO"
                       : S_ISSOCK(mode) ? "a socket"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                                        : "not a regular file";
    return "not an image: " + path + " is " + kind;
}

} // namespace

Source::~Source() {
    release();
}

// Can run twice in a row, as free accepts null, but not while cfitsio still has the memory open.
void Source::release() {
    if (m_mapped)
        ::munmap(m_memory, m_size);
    else
        std::free(m_memory);
    m_mapped = false;
    m_memory = nullptr;
    m_size = 0;
    m_loaded = false;
}

bool Source::load(const std::string& path, std::string& error) {
    release();
    m_path = path;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // Checked before magic opens the path, because opening a FIFO for reading would block until a
    // writer turns up.
    if (!S_ISREG(st.st_mode)) {
        error = not_regular(path, st.st_mode);
        return false;
    }
    m_file_size = std::uint64_t(st.st_size);
    std::vector<unsigned char> head;
    if (!magic(path, head, error))
        return false;
    switch (kind_of(head.data(), head.size())) {
    case Kind::gzip:
        m_loaded = inflate_gzip(error);
        break;
    case Kind::zip:
        m_loaded = inflate_zip(error);
        break;
    case Kind::unsupported:
        error = path + " is compressed with a method other than gzip or zip";
        break;
    case Kind::plain:
        m_loaded = true;
        break;
    }
    return m_loaded;
}

bool Source::inflate_gzip(std::string& error) {
    std::vector<unsigned char> in;
    if (!read_file(m_path, in, error))
        return false;
    const std::uint64_t limit = expansion_limit(in.size());
    z_stream z{};
    // 15 is zlib's largest window; adding 32 makes it detect a gzip or zlib header by itself.
    if (inflateInit2(&z, 15 + 32) != Z_OK) {
        error = "zlib could not start";
        return false;
    }
    std::size_t fed = 0, capacity = 0, used = 0;
    int rc = Z_OK;
    for (;;) {
        // avail_in is a uInt, so the input goes in by pieces of at most 1 GiB: 2.5 GiB take three
        // rounds.
        if (z.avail_in == 0 && fed < in.size()) {
            z.next_in = in.data() + fed;
            z.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size() - fed, 1u << 30));
            fed += z.avail_in;
        }
        if (rc == Z_STREAM_END) {
            // Further gzip members follow in concatenated files; anything else ends the data.
            if (z.avail_in < 2 || z.next_in[0] != 0x1f || z.next_in[1] != 0x8b)
                break;
            if (inflateReset(&z) != Z_OK)
                break;
        }
        // Asks for 1 MiB of room beyond the output so far. A refusal is recorded as Z_MEM_ERROR,
        // which picks the message about expansion below.
        if (!grow(m_memory, capacity, used + (1u << 20), limit)) {
            rc = Z_MEM_ERROR;
            break;
        }
        z.next_out = static_cast<unsigned char*>(m_memory) + used;
        z.avail_out = static_cast<uInt>(std::min<std::size_t>(capacity - used, 1u << 30));
        const uInt before_out = z.avail_out, before_in = z.avail_in;
        rc = inflate(&z, Z_NO_FLUSH);
        used += before_out - z.avail_out;
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        // Z_OK without a byte consumed or produced would repeat forever, so it ends the loop and
        // counts as truncated data.
        if (rc == Z_OK && before_out == z.avail_out && before_in == z.avail_in)
            break;
    }
    inflateEnd(&z);
    m_size = used;
    // rc is still Z_STREAM_END when the loop stopped at bytes that start no further member, so
    // trailing padding does no harm.
    if (rc == Z_STREAM_END)
        return true;
    error = rc == Z_MEM_ERROR ? "the gzip data expand beyond what a FITS file of this size "
                                "could hold"
                              : "the gzip data are truncated or corrupt";
    release();
    return false;
}

bool Source::inflate_zip(std::string& error) {
    std::string problem;
    const ZipEntry* zip = zip_entry(problem);
    if (!zip) {
        error = "the zip reader is missing (" + problem + ")";
        return false;
    }
    // The reader fills m_memory and m_size directly. m_mapped is false here, so what it leaves is
    // given back with free and has to come from malloc.
    if (zip->inflate(m_path.c_str(), m_file_size, &m_memory, &m_size, &error))
        return true;
    release();
    return false;
}

/// Maps the file read-only over anonymous zero pages of `size` bytes: the
/// bytes past its end read as zeros, and nothing is copied, so a large file
/// costs no more memory than the pages that cfitsio touches.
bool Source::map_padded(std::uint64_t size) {
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The anonymous mapping reserves the whole range first, then the file is laid over its start.
    // With 4096-byte pages, a 4000-byte file padded to 8640 covers page 0 and leaves pages 1 and 2
    // as zeros; a file mapping alone would raise SIGBUS there. `size` must not be below
    // m_file_size, or MAP_FIXED would replace mappings beyond the range.
    void* base = ::mmap(nullptr, std::size_t(size), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    bool ok = base != MAP_FAILED;
    // mmap refuses a length of 0, so an empty file is left with the zero pages alone.
    if (ok && m_file_size > 0)
        ok = ::mmap(base, std::size_t(m_file_size), PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0) !=
             MAP_FAILED;
    ::close(fd);
    if (!ok) {
        if (base != MAP_FAILED)
            ::munmap(base, std::size_t(size));
        return false;
    }
    m_memory = base;
    m_size = std::size_t(size);
    m_mapped = true;
    return true;
}

bool Source::pad_to(std::uint64_t size) {
    if (!m_loaded)
        return false;
    // A plain file that is long enough stays on disk; a 5000-byte file asked for 5760 bytes gets
    // mapped.
    if (!m_memory)
        return size <= m_file_size || map_padded(size);
    if (size <= m_size)
        return true;
    void* p = std::realloc(m_memory, std::size_t(size));
    if (!p)
        return false;
    m_memory = p;
    // Clears just the part past the old m_size, which therefore has to be updated after this.
    std::memset(static_cast<char*>(m_memory) + m_size, 0, std::size_t(size) - m_size);
    m_size = std::size_t(size);
    return true;
}

bool Source::read_at(std::uint64_t offset, char* out, std::size_t n) const {
    // Testing the offset first keeps the subtraction from wrapping, where offset + n could
    // overflow for a huge n.
    if (offset > size() || n > size() - offset)
        return false;
    if (m_memory) {
        std::memcpy(out, static_cast<const char*>(m_memory) + offset, n);
        return true;
    }
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t got = ::pread(fd, out, n, off_t(offset));
    ::close(fd);
    // A short read, as from a file cut since load, counts as a failure.
    return got == ssize_t(n);
}

int Source::open(fitsfile** f, int& status) {
    // cfitsio keeps both addresses, so this object must stay alive and unreleased until the file
    // is closed. The step of 0 and the null function give it no means to resize the buffer.
    if (m_memory)
        return fits_open_memfile(f, "memory.fits", READONLY, &m_memory, &m_size, 0, nullptr,
                                 &status);
    return fits_open_diskfile(f, m_path.c_str(), READONLY, &status);
}

} // namespace lufits
