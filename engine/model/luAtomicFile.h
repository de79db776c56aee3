#pragma once

#include <cstddef>
#include <string>

/// An output file written under a temporary name in its own folder
/// ("<path>.part-<pid>-<n>") and renamed over `path` only once it is whole
/// (and, when it replaces a file, on disk), so that an existing file is never
/// lost to a failed or interrupted write or a power cut, and two writers of
/// one path never mix their bytes.
///
/// The temporary is removed when commit() fails, when the object dies
/// without a commit, and by lu_remove_save_temporaries() (Ctrl+C). Every
/// failure is kept as "could not write <path>: <reason>" and also becomes
/// the thread's lu_save_error().
class luAtomicFile {
public:
    explicit luAtomicFile(const std::string& path);
    ~luAtomicFile();
    luAtomicFile(const luAtomicFile&) = delete;
    luAtomicFile& operator=(const luAtomicFile&) = delete;

    /// Creates the temporary; false when it cannot be created.
    bool open();
    /// The temporary's descriptor for writers that write themselves; -1 when not open.
    int fd() const { return m_fd; }
    /// Writes all n bytes at the current position.
    bool write(const void* data, std::size_t n);
    /// Records a failure of a write made through fd(): `err` is its errno.
    void fail(int err);
    /// Flushes to disk, closes and renames over the final path; false after
    /// any failure so far or in these steps (the temporary is gone then).
    bool commit();

    bool failed() const { return m_errno != 0; }
    /// "could not write <path>: <reason>", or "" while nothing failed.
    std::string error() const;

private:
    void discard();

    std::string m_path;
    std::string m_temp;
    int m_fd = -1;
    int m_errno = 0;
    int m_slot = -1;
};

/// Records `text` as the reason of this thread's save in progress.
void lu_set_save_error(const std::string& text);
/// Records that writing `path` failed for `why`: lu_save_error() becomes
/// "could not write PATH: WHY" and lu_save_reason() WHY.
void lu_set_save_failure(const std::string& path, const std::string& why);
