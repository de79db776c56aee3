#pragma once

#include "lumora/CFileInformation.h"

#include <atomic>
#include <string>
#include <thread>

/**
 * Watches a folder tree on a thread of its own and hands every change to a
 * callback: deleted (1), created (2) or changed (3), with the entry. The
 * thread waits for inotify events on every folder of the tree in 258 ms
 * slices, lets a burst of writes settle for 258 ms, compares a new snapshot
 * of the tree with the last one and reports each change, the newest file
 * last. A file still being written is held back until its writer closes it,
 * or until it has not changed for 2 s; a file that arrived without write
 * events (a folder moved in) once it has kept its size for 500 ms.
 *
 * The callback runs on the watcher thread and must not wait for the
 * user-interface thread; a result other than 0 ends the watch. Without a
 * callback, OnChange() shows each change in a message box.
 */
class CNotifyDirCheck {
public:
    using Callback = int (*)(CFileInformation entry, int kind, void* userData);
    /// The name the watcher thread carries.
    static constexpr const char* ThreadName = "lumora-watch";

    CNotifyDirCheck() = default;
    /// Stops the watcher thread.
    virtual ~CNotifyDirCheck();
    CNotifyDirCheck(const CNotifyDirCheck&) = delete;
    CNotifyDirCheck& operator=(const CNotifyDirCheck&) = delete;

    void set_folder(const std::string& folder);
    const std::string& GetFolder() const { return m_folder; }
    void SetCallback(Callback callback, void* userData);

    /// Starts the watcher thread; refused when running, when a thread is left
    /// from an earlier start, or with no folder. Returns whether it runs, once
    /// the thread watches the tree and has its first snapshot, so that every
    /// change made afterwards is seen.
    bool start();
    /// Ends the watcher thread and waits for it (within 258 ms while it waits).
    void stop();
    bool IsRunning() const { return m_running; }
    /// Whether a thread is left from start(), also one that ended on its own.
    bool HasThread() const { return m_thread.joinable(); }

    /// The change handler used without a callback: a message box with
    /// "Created %s", "Deleted %s" or "Changed %s". Returns 0, or 1 for an
    /// unknown kind.
    virtual int OnChange(const CFileInformation& entry, int kind);

private:
    friend class WatchRun;
    int Report(const CFileInformation& entry, int kind);
    /// The error box of a folder that cannot be watched: the failing call,
    /// the system's error number and its text.
    static void ReportFailure(const char* call, int error);

    Callback m_callback = nullptr;
    std::thread m_thread;
    std::string m_folder;
    std::atomic<bool> m_running{false};
    void* m_userData = nullptr;
};
