/*
 * A mutex that records being locked, and a scope guard for it.
 */
#include <lumora/mtMutex.h>

void mtMutex::lock() {
    m_mutex.lock();
    m_locked = true;
}

void mtMutex::unlock() {
    if (!m_locked)
        return;
    // Cleared before release, so it can't overwrite the next owner's true.
    m_locked = false;
    m_mutex.unlock();
}

mtLock::mtLock(mtMutex& mutex, bool lock_now) : m_mutex(mutex) {
    if (lock_now) {
        m_mutex.lock();
        m_held = true;
    }
}

mtLock::~mtLock() {
    unlock();
}

// Can be called early; the destructor then does nothing.
void mtLock::unlock() {
    if (!m_held)
        return;
    m_held = false;
    m_mutex.unlock();
}
