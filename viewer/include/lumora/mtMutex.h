#pragma once

#include <mutex>

/// The viewer's mutual exclusion: one mutex and a flag saying whether it is
/// held. No code of the program locks a mutex that it already holds.
class mtMutex {
public:
    mtMutex() = default;
    mtMutex(const mtMutex&) = delete;
    mtMutex& operator=(const mtMutex&) = delete;

    /// Waits until the calling thread holds the mutex.
    void lock();
    /// Releases the mutex when it is held; otherwise does nothing.
    void unlock();

private:
    std::mutex m_mutex;
    bool m_locked = false;
};

/// Scoped lock over one `mtMutex`: released early by `unlock()` or at the
/// end of the scope.
class mtLock {
public:
    mtLock(mtMutex& mutex, bool lock_now = true);
    ~mtLock();
    mtLock(const mtLock&) = delete;
    mtLock& operator=(const mtLock&) = delete;

    void unlock();

private:
    mtMutex& m_mutex;
    bool m_held = false;
};
