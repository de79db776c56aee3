#include "model/luAtomicFile.h"
#include "lucore/luSaveFiles.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// The temporaries of the saves in progress, in fixed storage that a signal
/// handler can walk without allocating or locking. A slot is free (0),
/// being filled (1) or names a temporary (2).
struct Slot {
    std::atomic<int> state{0};
    char path[PATH_MAX]{};
};

constexpr int slot_count = 64;
Slot slots[slot_count];

/// A slot holding `path`, or -1 when the name is too long or every slot is
/// taken (the save still works; only Ctrl+C cannot remove its temporary).
int claim_slot(const std::string& path) {
    if (path.size() >= PATH_MAX)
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

void release_slot(int slot) {
    if (slot >= 0)
        slots[slot].state.store(0);
}

std::string temporary_name(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return path + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

thread_local std::string save_error;
thread_local std::string save_reason;

} // namespace

std::string lu_save_error() {
    return save_error;
}

std::string lu_save_reason() {
    return save_reason;
}

void lu_set_save_error(const std::string& text) {
    save_error = text;
    save_reason.clear();
}

void lu_set_save_failure(const std::string& path, const std::string& why) {
    save_error = "could not write " + path + ": " + why;
    save_reason = why;
}

void lu_clear_save_error() {
    save_error.clear();
    save_reason.clear();
}

void lu_remove_save_temporaries() noexcept {
    for (Slot& slot : slots) {
        int expected = 2;
        if (slot.state.compare_exchange_strong(expected, 1)) {
            ::unlink(slot.path);
            slot.state.store(0);
        }
    }
}

luAtomicFile::luAtomicFile(const std::string& path) : m_path(path) {}

luAtomicFile::~luAtomicFile() {
    discard();
}

bool luAtomicFile::open() {
    m_temp = temporary_name(m_path);
    // Registered before it exists, so that no moment leaves it unlisted.
    m_slot = claim_slot(m_temp);
    m_fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        fail(errno);
        release_slot(m_slot);
        m_slot = -1;
        m_temp.clear();
        return false;
    }
    return true;
}

bool luAtomicFile::write(const void* data, std::size_t n) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0 && !failed()) {
        const ssize_t done = ::write(m_fd, p, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            fail(done < 0 ? errno : ENOSPC);
            break;
        }
        p += done;
        n -= std::size_t(done);
    }
    return !failed();
}

void luAtomicFile::fail(int err) {
    if (m_errno != 0)
        return;
    m_errno = err != 0 ? err : EIO;
    lu_set_save_failure(m_path, std::strerror(m_errno));
}

bool luAtomicFile::commit() {
    if (m_fd < 0)
        return false;
    // Only an older file of the name has anything to lose: flushed before
    // the rename, it survives even a power cut. A crash of the process never
    // loses what was written, so a new name is not flushed.
    struct stat st {};
    if (!failed() && ::stat(m_path.c_str(), &st) == 0 && ::fsync(m_fd) != 0)
        fail(errno);
    if (::close(m_fd) != 0)
        fail(errno);
    m_fd = -1;
    if (!failed() && std::rename(m_temp.c_str(), m_path.c_str()) != 0)
        fail(errno);
    if (failed()) {
        discard();
        return false;
    }
    release_slot(m_slot);
    m_slot = -1;
    m_temp.clear();
    return true;
}

std::string luAtomicFile::error() const {
    if (m_errno == 0)
        return {};
    return "could not write " + m_path + ": " + std::strerror(m_errno);
}

void luAtomicFile::discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
    }
    release_slot(m_slot);
    m_slot = -1;
}
