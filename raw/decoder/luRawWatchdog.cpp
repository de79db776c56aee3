/*
 * Runs a thread beside one decode that checks the clock and the process-wide cancel request every
 * 10 ms and, when either calls for a stop, raises both the caller's atomic and LibRaw's cancel
 * flag.
 */
#include "luRawWatchdog.h"

#include "lucam/luRawFile.h"

namespace lucam {

namespace {

constexpr std::chrono::milliseconds tick{10};

} // namespace

RawWatchdog::RawWatchdog(LibRaw& raw, std::atomic<bool>& stop, double seconds)
    : m_raw(raw), m_stop(stop),
      m_deadline(std::chrono::steady_clock::now() +
                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<double>(seconds))) {
    m_stop.store(false);
    m_raw.clearCancelFlag();
    m_thread = std::thread([this] { run(); });
}

RawWatchdog::~RawWatchdog() {
    {
        // Set under the mutex so that the wake-up cannot fall between the thread's test of m_done
        // and its sleep.
        std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_wake.notify_one();
    m_thread.join();
    // Cleared only after the join, because a last tick could set them again.
    m_raw.clearCancelFlag();
    m_stop.store(false);
}

void RawWatchdog::run() {
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, tick, [this] { return m_done; })) {
        const bool late = std::chrono::steady_clock::now() >= m_deadline;
        if (late)
            m_expired.store(true);
        if (late || luRawFile::cancel_requested()) {
            m_stop.store(true);
            m_raw.setCancelFlag();
        }
    }
}

} // namespace lucam
