/*
 * Lists the files of a folder in sorted order and steps through those that open as images,
 * wrapping round at both ends. load fills the list without testing the files; browse opens them
 * one at a time and drops those that fail, so the list shrinks as it is used.
 */
#include "lucore/luFolderList.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

std::string lu_folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::size_t luFolderList::load(const std::string& folder) {
    clear();
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder),
                              fs::directory_options::skip_permission_denied, ec);
    const fs::directory_iterator end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec))
            continue;
        // The name is appended directly, so a non-empty folder must end in a slash, as
        // lu_folder_of returns it.
        m_paths.push_back(folder + it->path().filename().string());
    }
    std::sort(m_paths.begin(), m_paths.end());
    return m_paths.size();
}

void luFolderList::clear() {
    m_paths.clear();
    m_pos.reset();
}

void luFolderList::set_current(const std::string& path) {
    auto it = std::find(m_paths.begin(), m_paths.end(), path);
    m_pos.reset();
    if (it != m_paths.end())
        m_pos = std::size_t(it - m_paths.begin());
}

const std::string* luFolderList::current() const {
    // The pointer leads into m_paths, so loading, clearing or browsing can invalidate it.
    return m_pos ? &m_paths[*m_pos] : nullptr;
}

std::size_t luFolderList::step(std::size_t from, bool forward) const {
    const std::size_t n = m_paths.size();
    // Adding n before subtracting keeps the unsigned value from wrapping: from 0 of 5 backward
    // gives 4. The list must not be empty.
    return forward ? (from + 1) % n : (from + n - 1) % n;
}

std::unique_ptr<luImageFile> luFolderList::browse(bool forward) {
    if (m_paths.empty())
        return nullptr;
    std::size_t pos = m_pos ? step(*m_pos, forward) : (forward ? 0 : m_paths.size() - 1);
    for (;;) {
        m_pos = pos;
        std::unique_ptr<luImageFile> file(luImageFile::open(m_paths[pos]));
        if (file)
            return file;
        if (m_paths.size() == 1) {
            clear();
            return nullptr;
        }
        m_paths.erase(m_paths.begin() + std::ptrdiff_t(pos));
        // After the erase the next file already sits at pos, so going forward retries the same
        // index; if the last of 3 was removed, 2 % 2 gives 0.
        if (forward)
            pos %= m_paths.size();
        else
            pos = pos == 0 ? m_paths.size() - 1 : pos - 1;
    }
}
