#pragma once

#include <cerrno>
#include <cstring>
#include <string>

/// Runs `save` (a callable answering whether the file was written) and,
/// when it fails, fills `failure` with "could not write PATH", followed by
/// the system's reason when the failed write left one ("could not write
/// out/a.fit: No space left on device").
template <class Save>
[[nodiscard]] bool lu_checked_save(const std::string& path, std::string& failure, Save&& save) {
    errno = 0;
    if (save())
        return true;
    const int reason = errno;
    failure = "could not write " + path;
    if (reason != 0)
        failure += std::string(": ") + std::strerror(reason);
    return false;
}
