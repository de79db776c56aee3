#pragma once

#include <libraw/libraw.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace lucam {

/// Watches one decode: when the process-wide cancel request is set or the
/// time limit passes, it asks the decoder to stop, which the decoder does at
/// its next check (its progress callback, and the cancel checks inside its
/// unpackers). The decoder's stop request is cleared again when the watch ends.
class RawWatchdog {
public:
    RawWatchdog(LibRaw& raw, std::atomic<bool>& stop, double seconds);
    ~RawWatchdog();
    RawWatchdog(const RawWatchdog&) = delete;
    RawWatchdog& operator=(const RawWatchdog&) = delete;

    /// The time limit stopped the decode.
    bool expired() const { return m_expired.load(); }

private:
    void run();

    LibRaw& m_raw;
    std::atomic<bool>& m_stop;
    std::chrono::steady_clock::time_point m_deadline;
    std::atomic<bool> m_expired{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace lucam
