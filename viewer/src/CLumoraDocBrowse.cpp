/*
 * Steps a document through the files of one folder, moves the shown file into a trash subfolder
 * and opens the folder on the desktop. LoadFolderList fills m_folderList, and m_position marks the
 * current entry, with end() meaning none. Step picks a neighbour, and Browse opens it and drops
 * entries that do not open. OnTrashIt reloads the list, finds the file in it, moves it and lets
 * Browse go on to the next one.
 */
#include "lumora/CLumoraDoc.h"

#include "lumora/CLumoraApp.h"
#include "lumora/LumoraMessage.h"

#include "lucore/luImageFile.h"

#include <QDesktopServices>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

/// Moves `from` to `to` unless `to` exists: a plain rename would replace it.
bool move_no_replace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // These two errors mean that the kernel or the file system lacks RENAME_NOREPLACE. Any other,
    // such as EEXIST for a taken name, is final.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link at the target also counts as
    // existing.
    if (fs::exists(fs::symlink_status(to, ec)))
        return false;
    fs::rename(from, to, ec);
    return !ec;
}

} // namespace

// Entries are the folder string plus the file name with nothing put between, so a non-empty folder
// must end in a slash. Subdirectories are skipped, which keeps the trash folder out. A folder that
// cannot be read gives an empty list and 0.
int CLumoraDoc::LoadFolderList(const std::string& folder) {
    m_folderList.clear();
    m_position = m_folderList.end();
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder),
                              fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec))
            continue;
        m_folderList.insert(folder + it->path().filename().string());
    }
    return static_cast<int>(m_folderList.size());
}

// Goes round at both ends: with A, B, C, forward from C gives A and backward from A gives C. From
// end() it gives the first or the last entry. The list must not be empty.
CLumoraDoc::FolderList::iterator CLumoraDoc::Step(FolderList::iterator from, bool forward) {
    if (forward) {
        if (from == m_folderList.end())
            return m_folderList.begin();
        ++from;
        return from == m_folderList.end() ? m_folderList.begin() : from;
    }
    if (from == m_folderList.end() || from == m_folderList.begin())
        return std::prev(m_folderList.end());
    return std::prev(from);
}

void CLumoraDoc::Browse(bool forward) {
    lumora::WaitCursor wait;
    if (!m_folderList.empty()) {
        auto candidate = Step(m_position, forward);
        for (;;) {
            // The old image is released first, so two images are never held at once here.
            m_image.reset();
            m_image.reset(luImageFile::open(*candidate));
            if (m_image) {
                m_position = candidate;
                SplitPath(*candidate);
                break;
            }
            // With one entry left, Step would return that same entry, and the loop would go on
            // with an erased iterator.
            if (m_folderList.size() == 1) {
                m_folderList.clear();
                m_position = m_folderList.end();
                break;
            }
            // The entry that followed the dropped one in the browsing direction is tried next.
            const auto following = Step(candidate, forward);
            // m_position may be the entry about to be erased, so it is parked at end() first.
            m_position = m_folderList.end();
            m_folderList.erase(candidate);
            candidate = following;
        }
    }
    UpdateTitle();
}

void CLumoraDoc::OnTrashIt() {
    if (!m_image)
        return;
    if (m_folder.empty()) {
        UpdateTitle();
        return;
    }
    const std::string trash = m_folder + "trash";
    std::error_code ec;
    fs::create_directory(trash, ec);
    if (ec && !fs::is_directory(trash)) {
        lumora::message_box(nullptr,
                            QString::fromStdString("Could not create trash folder " + trash));
        UpdateTitle();
        return;
    }
    // The path is copied before the image that holds it is released. The list is read before the
    // move, so the file is still found and Browse can go on from its place.
    const std::string path = m_image->path();
    m_image.reset();
    LoadFolderList(m_folder);
    m_position = m_folderList.find(path);
    const std::string target = trash + "/" + fs::path(path).filename().string();
    if (move_no_replace(path, target)) {
        if (CLumoraApp* app = CLumoraApp::instance())
            app->RemoveRecentFile(QString::fromStdString(path));
    } else {
        lumora::message_box(nullptr, QString::fromStdString("Could not move file\nfrom : " + path +
                                                            "\nto   : " + target));
    }
    Browse(true);
}

void CLumoraDoc::OnOpenFolder() {
    const QString folder = GetFolder();
    if (folder.isEmpty() || !QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        lumora::message_box(nullptr, "error launching", "ShellExecuteEx", QMessageBox::Warning);
}
