#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <map>
#include <mutex>
#include <sched.h>
#include <system_error>
#include <thread>
#include <vector>

/// Runs `work` for the items of a list on a few threads of its own, at most
/// `ahead` items beyond the last result taken; next() hands the results over
/// in list order. The threads stay for the whole list. When no thread can be
/// had, next() works on the item itself.
template <class Result, class It, class Work> class luLookahead {
public:
    luLookahead(It first, It last, std::size_t ahead, Work work)
        : m_next(first), m_last(last), m_ahead(std::max<std::size_t>(ahead, 1)), m_work(work) {
        for (std::size_t i = 0; i < m_ahead; ++i) {
            try {
                m_threads.emplace_back([this] { run(); });
            } catch (const std::system_error&) {
                break;
            }
        }
    }
    ~luLookahead() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }
    luLookahead(const luLookahead&) = delete;
    luLookahead& operator=(const luLookahead&) = delete;

    /// The result of the next item; only as many times as there are items.
    Result next() {
        if (m_threads.empty())
            return m_work(*m_next++);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_done.count(m_taken) > 0; });
        auto found = m_done.find(m_taken);
        Slot slot = std::move(found->second);
        m_done.erase(found);
        ++m_taken;
        lock.unlock();
        m_changed.notify_all();
        if (slot.error)
            std::rethrow_exception(slot.error);
        return std::move(slot.result);
    }

private:
    struct Slot {
        Result result{};
        std::exception_ptr error;
    };

    void run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] {
                return m_stop || m_next == m_last || m_started < m_taken + m_ahead;
            });
            if (m_stop || m_next == m_last)
                return;
            const It item = m_next++;
            const std::size_t index = m_started++;
            lock.unlock();
            Slot slot;
            try {
                slot.result = m_work(*item);
            } catch (...) {
                slot.error = std::current_exception();
            }
            lock.lock();
            m_done.emplace(index, std::move(slot));
            m_changed.notify_all();
        }
    }

    It m_next;
    const It m_last;
    const std::size_t m_ahead;
    Work m_work;
    std::size_t m_started = 0;
    std::size_t m_taken = 0;
    bool m_stop = false;
    std::map<std::size_t, Slot> m_done;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::thread> m_threads;
};

/// The cores this process may run on (fewer than the machine's under
/// `taskset`), at least 1.
inline unsigned lu_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return unsigned(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

/// How many items of `item_bytes` each to work on at once: one per core (at
/// least 2, at most 16), as far as `budget` bytes allow, at least 2.
inline std::size_t lu_items_ahead(std::size_t item_bytes, std::size_t budget) {
    const std::size_t cores = std::clamp(lu_cores(), 2u, 16u);
    const std::size_t fit = item_bytes > 0 ? budget / item_bytes : cores;
    return std::clamp<std::size_t>(fit, 2, cores);
}
