#pragma once

#include <chrono>
#include <map>
#include <string>
#include <unordered_map>

struct inotify_event;

namespace lumora {

/**
 * inotify watches on a folder and every folder below it, new ones included,
 * and what the events tell about the files being written: a file that was
 * created or written and not yet closed is still being written. Used by the
 * watcher thread only.
 */
class WatchTree {
public:
    using Clock = std::chrono::steady_clock;
    enum class WaitResult { Quiet, Events, Failed };
    enum class WriteState { Unknown, Writing, Closed };

    WatchTree() = default;
    ~WatchTree();
    WatchTree(const WatchTree&) = delete;
    WatchTree& operator=(const WatchTree&) = delete;

    /// Watches `root` and the folders below it; false when the root cannot be
    /// watched, with FailedCall() and Error() saying why. A subfolder that
    /// cannot be watched is left out (the snapshots still walk it).
    bool Open(const std::string& root);
    const char* FailedCall() const { return m_failedCall; }
    int Error() const { return m_error; }

    /// Waits up to `ms` milliseconds for events and takes them in.
    WaitResult Wait(int ms);
    /// What the events said about the file at `path` since it was last forgotten.
    WriteState StateOf(const std::string& path) const;
    /// When `path` was last written to, by the events.
    Clock::time_point LastWrite(const std::string& path) const;
    /// Drops what is known about `path` (once its change has been reported).
    void Forget(const std::string& path);
    std::size_t FolderCount() const { return m_folders.size(); }

private:
    struct FileState {
        WriteState state = WriteState::Unknown;
        Clock::time_point written;
    };

    WaitResult ReadEvents();
    /// Notes the failed call and errno.
    WaitResult Failed(const char* call);
    void AddTree(const std::string& folder);
    bool AddFolder(const std::string& folder);
    void RemoveTree(const std::string& folder);
    void Take(const ::inotify_event& event);
    void TakeFolderEvent(const ::inotify_event& event, const std::string& path);
    void TakeFileEvent(const ::inotify_event& event, const std::string& path);

    int m_fd = -1;
    std::string m_root;
    std::unordered_map<int, std::string> m_folders;
    std::unordered_map<std::string, FileState> m_files;
    /// Folders moved away, by their move cookie, until the matching arrival shows.
    std::map<unsigned, std::string> m_movedAway;
    const char* m_failedCall = "";
    int m_error = 0;
};

} // namespace lumora
