/*
 * Keeps the open image together with its folder, file name and title, and announces changes
 * through signals instead of calling the view. Opening a file replaces the image, sets the title,
 * then loads the list of its folder so that browsing can go on from that file. UpdateTitle is the
 * common last step after the image or folder list has changed elsewhere. The tool dialogs are
 * built on first use, and their pointers are cleared when they close. The settings for file types
 * are read for a new document and written back in the destructor.
 */
#include "lumora/CLumoraDoc.h"

#include "lumora/CAlignDialog.h"
#include "lumora/CLumoraApp.h"
#include "lumora/CLumoraView.h"
#include "lumora/CMasterFramesDialog.h"
#include "lumora/LumoraMessage.h"
#include "lumora/LumoraSettings.h"
#include "lumora/LumoraText.h"

#include "lucore/luHeaderSummary.h"
#include "lucore/luImageFile.h"
#include "lucore/luImageMatcher.h"

#include <QCoreApplication>

#include <filesystem>

namespace {

CLumoraDoc* g_doc = nullptr;

// The letter after the number is literal text: 16 unsigned bits give " [16u]" and 16 signed bits "
// [16s]". An image without a body counts as unsigned.
QString bits_suffix(luImageFile& image) {
    luImageBody* body = image.body();
    const bool is_signed = body && body->is_signed();
    return lumora::format_text(is_signed ? " [%is]" : " [%iu]", image.bitpix());
}

void add_recent(const std::string& path) {
    if (CLumoraApp* app = CLumoraApp::instance())
        app->AddRecentFileIfAbsent(QString::fromStdString(path));
}

} // namespace

CLumoraDoc::CLumoraDoc() : m_matcher(std::make_unique<luImageMatcher>(nullptr)) {
    g_doc = this;
}

// CloseImage(false) emits no signals, so nothing is asked to repaint from a document that is going
// away.
CLumoraDoc::~CLumoraDoc() {
    CloseImage(false);
    lumora::write_setting("OpenDefault", m_openType);
    lumora::write_setting("SaveDefault", m_saveType);
    // A later document may have taken over the pointer, and it must stay registered then.
    if (g_doc == this)
        g_doc = nullptr;
}

CLumoraDoc* CLumoraDoc::instance() {
    return g_doc;
}

QString CLumoraDoc::GetProgramFolder() {
    return QCoreApplication::applicationDirPath() + "/";
}

// Meant for a bare name, not a path: the slash is in the set, so "a/b" is refused. An empty name
// passes.
bool CLumoraDoc::HasIllegalNameChar(const QString& name) {
    for (QChar c : QStringLiteral("\\/:*?\"<>|"))
        if (name.contains(c))
            return true;
    return false;
}

std::string CLumoraDoc::GetCurrentPath() const {
    const std::string* current = m_folderList.current();
    return current ? *current : std::string();
}

void CLumoraDoc::SetTitle(const QString& title) {
    m_title = title;
    emit titleChanged(title);
}

// "/data/m31.fit" gives the folder "/data/" and the name "m31". The slash at the end is a rule
// other methods build on, as they append names directly to m_folder. A path without a folder
// leaves m_folder empty, and callers test for that.
void CLumoraDoc::SplitPath(const std::string& path) {
    const std::filesystem::path p(path);
    m_folder = p.has_parent_path() ? p.parent_path().string() : std::string();
    if (!m_folder.empty() && m_folder.back() != '/')
        m_folder += '/';
    m_fileName = p.stem().string();
}

void CLumoraDoc::RefreshView(bool) {
    emit repaintRequested();
}

void CLumoraDoc::OnNewDocument() {
    SetTitle("Untitled");
    m_openType = lumora::read_setting("OpenDefault", m_openType);
    m_saveType = lumora::read_setting("SaveDefault", m_saveType);
    emit imageChanged();
    m_folder.clear();
    m_fileName.clear();
}

bool CLumoraDoc::OpenImage(const QString& qpath, bool showErrors) {
    lumora::WaitCursor wait;
    const std::string path = qpath.toStdString();
    // The old image is released before the new one is read, so the two are not held in memory
    // together. After a failed open the document therefore has no image.
    m_image.reset();
    m_image.reset(luImageFile::open(path));
    if (!m_image) {
        if (showErrors)
            lumora::message_box(nullptr, QString::fromStdString(lu_open_failure_message(path)));
        if (CLumoraApp* app = CLumoraApp::instance())
            app->RemoveRecentFile(qpath);
        return false;
    }
    SetTitle(qpath + bits_suffix(*m_image));
    emit imageChanged();
    add_recent(path);
    // SplitPath has to come first because it sets the m_folder that is loaded next. The current
    // entry is set last, on the freshly loaded list.
    SplitPath(path);
    LoadFolderList(m_folder);
    m_folderList.set_current(path);
    return true;
}

void CLumoraDoc::CloseImage(bool redraw) {
    m_image.reset();
    if (!redraw)
        return;
    emit viewRefreshRequested();
    RefreshView(false);
}

void CLumoraDoc::OnFileClose() {
    CloseImage(true);
}

// With an image, its path goes into the title and the recent files. Without one, the title shows
// the folder and the count, as in "/data/ [12 displayable files]".
void CLumoraDoc::UpdateTitle() {
    if (!m_image) {
        SetTitle(QString::fromStdString(m_folder) +
                 lumora::format_text(" [%i displayable files]", int(m_folderList.size())));
        RefreshView(true);
        return;
    }
    SetTitle(QString::fromStdString(m_image->path()) + bits_suffix(*m_image));
    add_recent(m_image->path());
    emit imageChanged();
    emit viewRefreshRequested();
    RefreshView(true);
}

CAlignDialog* CLumoraDoc::GetAlignDialog() const {
    return m_alignDialog;
}

void CLumoraDoc::OnAlignStack() {
    if (!m_alignDialog) {
        m_alignDialog = new CAlignDialog(CLumoraView::instance());
        // Clearing the pointer makes the next call build a new dialog instead of using a closed
        // one. Passing this as context ends the connection when the document is destroyed.
        connect(m_alignDialog, &CAlignDialog::closing, this, [this] { m_alignDialog = nullptr; });
    }
    m_alignDialog->showNormal();
    m_alignDialog->raise();
}

CMasterFramesDialog* CLumoraDoc::GetCalibrationDialog() const {
    return m_calibrationDialog;
}

void CLumoraDoc::OnCalibrate() {
    if (!m_calibrationDialog) {
        m_calibrationDialog = new CMasterFramesDialog(CLumoraView::instance());
        connect(m_calibrationDialog, &CMasterFramesDialog::closing, this,
                [this] { m_calibrationDialog = nullptr; });
    }
    m_calibrationDialog->showNormal();
    m_calibrationDialog->raise();
}

void CLumoraDoc::SendToAlignStack(const std::list<std::string>& paths) {
    // Guarantees that m_alignDialog is set before it is used below.
    OnAlignStack();
    m_alignDialog->AddCalibratedFiles(paths);
}

void CLumoraDoc::OnStretch() {
    emit stretchRequested();
}
