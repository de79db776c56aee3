#pragma once

#include "lumora/CFileInformation.h"

#include <sys/stat.h>

#include <string>

namespace lumora {

/// folder + "/" + name, or folder + name when the folder is empty or ends in "/".
inline std::string join_path(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + '/' + name;
}

/// The watcher's entry for `name` in `folder` from what stat() gave for it.
inline CFileInformation entry_from_stat(const std::string& folder, const std::string& name,
                                        const struct stat& st) {
    std::uint32_t bits = 0;
    if (S_ISDIR(st.st_mode))
        bits |= CFileInformation::Directory;
    if (!name.empty() && name.front() == '.')
        bits |= CFileInformation::Hidden;
    if (!(st.st_mode & S_IWUSR))
        bits |= CFileInformation::ReadOnly;
    const std::int64_t written = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return CFileInformation(folder, name, bits, std::uint64_t(st.st_size), written);
}

} // namespace lumora
