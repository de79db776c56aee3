#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace lumorabench {

/// Runs args[0] (a path, or a name looked up in PATH) with the arguments and
/// returns its exit status, -1 when it did not end normally.
inline int run_program(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// Watches the user-interface thread while a dialog runs a job: a 10 ms timer
/// on that thread, and the longest and the first time between two of its
/// ticks (the first is the progress dialog's first showing).
class UiStallMeter {
public:
    UiStallMeter() {
        m_ticks.setInterval(10);
        QObject::connect(&m_ticks, &QTimer::timeout, [this] { tick(); });
    }

    /// Runs `job` (which spins its own event loop) with the timer going.
    template <class Job> void measure(Job&& job) {
        m_clock.start();
        m_last = 0;
        m_ticks.start();
        job();
        m_ticks.stop();
    }
    qint64 longest() const { return m_longest; }
    qint64 first() const { return m_first; }

private:
    void tick() {
        const qint64 now = m_clock.elapsed();
        m_longest = std::max(m_longest, now - m_last);
        if (m_first < 0)
            m_first = now - m_last;
        m_last = now;
    }

    QElapsedTimer m_clock;
    QTimer m_ticks;
    qint64 m_last = 0, m_longest = 0, m_first = -1;
};

} // namespace lumorabench
