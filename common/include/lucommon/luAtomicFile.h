#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// A file written under a temporary name beside its final name and renamed
// into place only when it is whole (flushed to disk first when it replaces a
// file), so that an existing file is either kept as it was or replaced by a
// complete new one. The temporary is
// "<path>.part-<pid>-<n>"; it is removed when the write fails or is abandoned,
// and lu_remove_unfinished_files() removes every temporary still open, from a
// signal handler if need be.

namespace lu_atomic_detail {

/// A temporary being written: 0 free, 1 being filled, 2 open (its name may be unlinked).
struct Slot {
    std::atomic<int> state{0};
    char path[4096]{};
};

inline constexpr int slot_count = 32;
inline Slot slots[slot_count];
inline std::atomic<unsigned> counter{0};

/// A slot holding `path`, or -1 when every slot is taken or the name is too long.
inline int claim(const std::string& path) {
    if (path.size() >= sizeof slots[0].path)
        return -1;
    for (int i = 0; i < slot_count; ++i) {
        int expected = 0;
        if (slots[i].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
            slots[i].state.store(2);
            return i;
        }
    }
    return -1;
}

inline void release(int slot) {
    if (slot >= 0)
        slots[slot].state.store(0);
}

} // namespace lu_atomic_detail

/// Removes the temporaries of every write not yet finished in this process.
/// Async-signal-safe: meant for the Ctrl+C path of a program, before it exits.
inline void lu_remove_unfinished_files() noexcept {
    for (auto& slot : lu_atomic_detail::slots)
        if (slot.state.load() == 2)
            ::unlink(slot.path);
}

class luAtomicFile {
public:
    /// Creates the temporary; fd() is -1 and error() the reason when that fails.
    explicit luAtomicFile(std::string path) : m_path(std::move(path)) {
        if (open_special())
            return;
        m_temp = m_path + ".part-" + std::to_string(::getpid()) + "-" +
                 std::to_string(lu_atomic_detail::counter++);
        m_slot = lu_atomic_detail::claim(m_temp);
        if (m_slot < 0) {
            m_error = ENAMETOOLONG;
            return;
        }
        m_fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0) {
            m_error = errno;
            lu_atomic_detail::release(m_slot);
            m_slot = -1;
        }
    }
    ~luAtomicFile() { discard(); }
    luAtomicFile(const luAtomicFile&) = delete;
    luAtomicFile& operator=(const luAtomicFile&) = delete;

    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }
    /// The errno value of the first failure; 0 while none.
    int error() const { return m_error; }
    /// Records a failure of the caller's own write (the first one counts).
    void fail(int error) {
        if (m_error == 0)
            m_error = error != 0 ? error : EIO;
    }

    /// Forgets a recorded failure, for a caller that made the file whole again.
    void clear_error() { m_error = 0; }

    /// Writes all `size` bytes at the current position; false (recorded) on failure.
    bool write_all(const void* data, std::size_t size) {
        const char* p = static_cast<const char*>(data);
        while (size > 0 && m_error == 0) {
            const ssize_t n = ::write(m_fd, p, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                fail(n < 0 ? errno : ENOSPC);
            else {
                p += n;
                size -= std::size_t(n);
            }
        }
        return m_error == 0;
    }

    /// Flushes the temporary to disk, closes it and renames it over the final
    /// name. False, with the temporary removed and errno set to the reason,
    /// when any write or step failed.
    bool commit() {
        if (m_fd < 0 || m_error != 0)
            return give_up();
        if (m_special)
            return close_special();
        // Only an older file of the name has anything to lose: flushed before
        // the rename, it survives even a power cut. A crash of the process
        // never loses what was written, so a new name is not flushed.
        struct stat st {};
        const bool replaces = ::stat(m_path.c_str(), &st) == 0;
        if (replaces && ::fsync(m_fd) != 0)
            fail(errno);
        if (::close(m_fd) != 0)
            fail(errno);
        m_fd = -1;
        if (m_error == 0 && ::rename(m_temp.c_str(), m_path.c_str()) != 0)
            fail(errno);
        if (m_error != 0)
            return give_up();
        lu_atomic_detail::release(m_slot);
        m_slot = -1;
        if (replaces)
            sync_folder();
        return true;
    }

    /// Closes and removes the temporary, keeping errno.
    void discard() {
        const int saved = errno;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        if (m_slot >= 0) {
            ::unlink(m_temp.c_str());
            lu_atomic_detail::release(m_slot);
            m_slot = -1;
        }
        errno = saved;
    }

private:
    /// An existing target that is not a regular file (a device such as
    /// /dev/null, a FIFO) is written in place: it cannot be replaced by a
    /// rename. A folder is refused.
    bool open_special() {
        struct stat st {};
        if (::stat(m_path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
            return false;
        m_special = true;
        if (S_ISDIR(st.st_mode)) {
            m_error = EISDIR;
            return true;
        }
        // A FIFO without a reader fails at once instead of blocking; writes
        // into one that has a reader block as usual.
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            m_error = errno;
        else
            ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
        return true;
    }

    bool close_special() {
        if (::close(m_fd) != 0)
            fail(errno);
        m_fd = -1;
        if (m_error == 0)
            return true;
        errno = m_error;
        return false;
    }

    bool give_up() {
        discard();
        errno = m_error != 0 ? m_error : EIO;
        return false;
    }

    /// The rename itself reaches the disk with its folder.
    void sync_folder() const {
        const auto slash = m_path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : m_path.substr(0, slash + 1);
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }

    std::string m_path;
    std::string m_temp;
    int m_fd = -1;
    int m_slot = -1;
    int m_error = 0;
    bool m_special = false;
};
