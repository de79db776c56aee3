#pragma once

#include "testsupport.h"

#include <csignal>
#include <cstddef>
#include <functional>
#include <string>

/// Faults injected into writes: a full disk and a process killed mid-write.
namespace lutest {

/// A tmpfs of `bytes` mounted on a fresh folder and unmounted on destruction.
/// mounted() is false where the process may not mount one (tests then skip).
class SmallTmpfs {
public:
    explicit SmallTmpfs(std::size_t bytes);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return m_mounted; }
    std::string file(const std::string& name) const;

private:
    TempDir m_dir;
    std::string m_point;
    bool m_mounted = false;
};

/// Runs `work` in a child process and sends it `signal` after `delay_us`
/// microseconds unless it ended before; returns the child's wait status.
int run_and_signal(const std::function<void()>& work, long delay_us, int signal = SIGKILL);

} // namespace lutest
