/*
 * Stages two faults for tests of writing: a small file system that can fill up, and a child
 * process that a signal cuts short.
 */
#include "faults.h"

#include <chrono>
#include <filesystem>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lutest {

SmallTmpfs::SmallTmpfs(std::size_t bytes) : m_point(m_dir.file("disk")) {
    std::filesystem::create_directory(m_point);
    const std::string options = "size=" + std::to_string(bytes);
    m_mounted = ::mount("tmpfs", m_point.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallTmpfs::~SmallTmpfs() {
    // Detaching works even while a file there is still open, and m_dir, destroyed after this body,
    // then finds a plain folder to remove.
    if (m_mounted)
        ::umount2(m_point.c_str(), MNT_DETACH);
}

std::string SmallTmpfs::file(const std::string& name) const {
    return m_point + "/" + name;
}

int run_and_signal(const std::function<void()>& work, long delay_us, int signal) {
    const pid_t child = ::fork();
    if (child == 0) {
        work();
        ::_exit(0);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(delay_us);
    // Polling lets a child that ends early return its own status at once, without a signal.
    while (std::chrono::steady_clock::now() < deadline)
        if (::waitpid(child, &status, WNOHANG) == child)
            return status;
        else
            ::usleep(200);
    ::kill(child, signal);
    ::waitpid(child, &status, 0);
    return status;
}

} // namespace lutest
