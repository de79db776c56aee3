#pragma once

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

/// Why `path` cannot be read as a file, or "" when it is a regular file that
/// opens for reading. Never blocks: a FIFO or a device is refused before any
/// reader opens it.
inline std::string lu_unreadable_reason(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return path + " is a directory";
    if (S_ISFIFO(st.st_mode))
        return "not an image: " + path + " is a FIFO";
    if (S_ISSOCK(st.st_mode))
        return "not an image: " + path + " is a socket";
    if (!S_ISREG(st.st_mode))
        return "not an image: " + path + " is a device";
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    ::close(fd);
    return {};
}
