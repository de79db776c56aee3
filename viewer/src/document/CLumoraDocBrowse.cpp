/*
 * Steps through the images of the current folder and moves unwanted ones into a "trash" folder
 * inside it. Both actions work on m_folderList, whose current entry decides which image comes
 * next. Trashing a file ends by browsing forward, so the next image replaces the one that went
 * away. UpdateTitle closes each path that touched the image or met an unusable folder.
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
    // The kernel checks for the target and renames in one step, so no file can appear in between.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // These two codes say that the file system or kernel does not support the flag, and only then
    // is the fallback tried. Others, such as EEXIST, are real failures.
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

int CLumoraDoc::LoadFolderList(const std::string& folder) {
    return static_cast<int>(m_folderList.load(folder));
}

void CLumoraDoc::Browse(bool forward) {
    lumora::WaitCursor wait;
    if (!m_folderList.empty()) {
        m_image.reset();
        m_image = m_folderList.browse(forward);
        if (m_image)
            SplitPath(m_image->path());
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
    // A folder that is already there is no failure; the message appears only if no usable
    // directory exists.
    if (ec && !fs::is_directory(trash)) {
        lumora::message_box(nullptr,
                            QString::fromStdString("Could not create trash folder " + trash));
        UpdateTitle();
        return;
    }
    // Copied first, because the image is released on the next line while the path is needed to the
    // end.
    const std::string path = m_image->path();
    m_image.reset();
    ForgetTrashedFile(QString::fromStdString(path));
    // The list is reloaded while the file is still in place, so its entry can be made current.
    // Browse(true) at the end then moves on from that position, whether or not the move succeeded.
    LoadFolderList(m_folder);
    m_folderList.set_current(path);
    const std::string target = trash + "/" + fs::path(path).filename().string();
    if (move_no_replace(path, target)) {
        if (CLumoraApp* app = CLumoraApp::instance())
            app->RemoveRecentFile(QString::fromStdString(path));
        emit fileTrashed(QString::fromStdString(path));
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
