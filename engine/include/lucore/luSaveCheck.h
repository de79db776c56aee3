#pragma once

#include "lucore/luSaveFiles.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

/// The system's reason that a write of `path` failed with `error`, or "" when
/// it tells nothing: no error, or "No such file or directory" for a folder
/// that exists (left by the clean-up of a temporary file, not by the write).
inline std::string lu_write_reason(const std::string& path, int error) {
    if (error == 0)
        return {};
    if (error == ENOENT) {
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        std::error_code ec;
        if (std::filesystem::is_directory(folder.empty() ? "." : folder, ec))
            return {};
    }
    return std::strerror(error);
}

/// Runs `save` (a callable answering whether the file was written) and,
/// when it fails, fills `failure` with "could not write PATH", followed by
/// the system's reason when the failed write left one ("could not write
/// out/a.fit: No space left on device"), else by the writer's own reason
/// (a library's text).
template <class Save>
[[nodiscard]] bool lu_checked_save(const std::string& path, std::string& failure, Save&& save) {
    errno = 0;
    lu_clear_save_error();
    if (save())
        return true;
    std::string reason = lu_write_reason(path, errno);
    if (reason.empty())
        reason = lu_save_reason();
    failure = "could not write " + path;
    if (!reason.empty())
        failure += ": " + reason;
    return false;
}
