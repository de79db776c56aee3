#include "WatchTree.h"

#include "FileStat.h"

#include "lumora/CFileInformation.h"

#include <cerrno>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora {

namespace {

constexpr std::uint32_t watch_mask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                     IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

bool is_subfolder(DIR* dir, const dirent* d) {
    const std::string name = d->d_name;
    if (name == "." || name == "..")
        return false;
    if (d->d_type != DT_UNKNOWN)
        return d->d_type == DT_DIR;
    struct stat st {};
    return ::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> subfolders(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* d = ::readdir(dir))
        if (is_subfolder(dir, d))
            names.emplace_back(d->d_name);
    ::closedir(dir);
    return names;
}

/// Names the snapshots leave out (hidden and temporary files) need no state.
bool never_listed(const std::string& name) {
    return CFileInformation({}, name, 0, 0, 0).IsTemporary() || name.front() == '.';
}

bool under(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) &&
                              (folder.back() == '/' || path[folder.size()] == '/'));
}

} // namespace

WatchTree::~WatchTree() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool WatchTree::Open(const std::string& root) {
    m_root = root;
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        Failed("inotify_init1");
        return false;
    }
    if (!AddFolder(root)) {
        Failed("inotify_add_watch");
        return false;
    }
    for (const std::string& name : subfolders(root))
        AddTree(join_path(root, name));
    return true;
}

bool WatchTree::AddFolder(const std::string& folder) {
    const int wd = ::inotify_add_watch(m_fd, folder.c_str(), watch_mask);
    if (wd < 0)
        return false;
    m_folders[wd] = folder;
    return true;
}

void WatchTree::AddTree(const std::string& folder) {
    // A folder made with its subfolders at once (mkdir -p) announces only its
    // first level: the rest is found by walking it once it is watched.
    if (!AddFolder(folder))
        return;
    for (const std::string& name : subfolders(folder))
        AddTree(join_path(folder, name));
}

void WatchTree::RemoveTree(const std::string& folder) {
    for (auto it = m_folders.begin(); it != m_folders.end();) {
        if (under(it->second, folder)) {
            ::inotify_rm_watch(m_fd, it->first);
            it = m_folders.erase(it);
        } else {
            ++it;
        }
    }
}

WatchTree::WaitResult WatchTree::Wait(int ms) {
    pollfd p{m_fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, ms);
    if (ready < 0 && errno != EINTR)
        return Failed("poll");
    if (ready <= 0)
        return WaitResult::Quiet;
    const WaitResult read = ReadEvents();
    // A folder moved away with no arrival in the tree has left it: its
    // watches would go on reporting under its old path.
    for (const auto& [cookie, path] : m_movedAway)
        RemoveTree(path);
    m_movedAway.clear();
    return read;
}

WatchTree::WaitResult WatchTree::ReadEvents() {
    alignas(inotify_event) char buffer[64 * 1024];
    WaitResult result = WaitResult::Quiet;
    // A bounded number of reads, so that a steady stream of events cannot keep the caller here.
    for (int reads = 0; reads < 16; ++reads) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got < 0 && errno != EAGAIN && errno != EINTR)
            return Failed("read");
        if (got <= 0)
            break;
        result = WaitResult::Events;
        for (ssize_t at = 0; at < got;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            Take(*e);
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    return result;
}

WatchTree::WaitResult WatchTree::Failed(const char* call) {
    m_failedCall = call;
    m_error = errno;
    return WaitResult::Failed;
}

void WatchTree::Take(const inotify_event& e) {
    if (e.mask & IN_Q_OVERFLOW) {
        // Events were lost: know nothing about the files, watch every folder again.
        m_files.clear();
        AddTree(m_root);
        return;
    }
    if (e.mask & IN_IGNORED) {
        m_folders.erase(e.wd);
        return;
    }
    const auto folder = m_folders.find(e.wd);
    if (folder == m_folders.end() || e.len == 0)
        return;
    const std::string name = e.name;
    const std::string path = join_path(folder->second, name);
    if (e.mask & IN_ISDIR)
        TakeFolderEvent(e, path);
    else if (!never_listed(name))
        TakeFileEvent(e, path);
}

void WatchTree::TakeFolderEvent(const inotify_event& e, const std::string& path) {
    if (e.mask & IN_MOVED_FROM)
        m_movedAway[e.cookie] = path;
    if (e.mask & IN_MOVED_TO)
        m_movedAway.erase(e.cookie);
    // A renamed folder keeps its watches: adding them again under the new
    // path gives the same ones back, now with the right paths.
    if (e.mask & (IN_CREATE | IN_MOVED_TO))
        AddTree(path);
}

void WatchTree::TakeFileEvent(const inotify_event& e, const std::string& path) {
    if (e.mask & (IN_DELETE | IN_MOVED_FROM)) {
        m_files.erase(path);
        return;
    }
    FileState& file = m_files[path];
    if (e.mask & (IN_CREATE | IN_MODIFY)) {
        file.state = WriteState::Writing;
        file.written = Clock::now();
    }
    // A file moved in arrives whole.
    if (e.mask & (IN_CLOSE_WRITE | IN_MOVED_TO))
        file.state = WriteState::Closed;
    if (file.state == WriteState::Unknown)
        m_files.erase(path);
}

WatchTree::WriteState WatchTree::StateOf(const std::string& path) const {
    const auto it = m_files.find(path);
    return it == m_files.end() ? WriteState::Unknown : it->second.state;
}

WatchTree::Clock::time_point WatchTree::LastWrite(const std::string& path) const {
    const auto it = m_files.find(path);
    return it == m_files.end() ? Clock::time_point() : it->second.written;
}

void WatchTree::Forget(const std::string& path) {
    m_files.erase(path);
}

} // namespace lumora
