/*
 * Opens the tools for batch conversion and video and brings them back to the front when they are
 * asked for again. Each tool has one pointer, filled on first use and handed out by a getter that
 * returns null while no dialog exists. A trashed file is passed on to the dialogs that may still
 * list it.
 */
#include "lumora/CLumoraDoc.h"

#include "lumora/CAviPlayer.h"
#include "lumora/CBatchConvert.h"
#include "lumora/CCreateAviDialog.h"
#include "lumora/CExportFromAVI.h"
#include "lumora/CLumoraView.h"
#include "lumora/CMainFrame.h"

#include "lucore/luImageFileAvi.h"

namespace {

// Three steps are needed for a window that is already open: showNormal restores it if minimised,
// raise puts it on top, and activateWindow asks for the keyboard focus.
void show_again(QWidget* dialog) {
    dialog->showNormal();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace

void CLumoraDoc::OnBatchConvert() {
    if (!m_batchConvert) {
        m_batchConvert = new CBatchConvert(CLumoraView::instance());
        // After closing, the pointer is null again, so the next call creates a fresh dialog and
        // ForgetTrashedFile skips this one.
        connect(m_batchConvert, &CBatchConvert::closing, this,
                [this] { m_batchConvert = nullptr; });
    }
    show_again(m_batchConvert);
}

void CLumoraDoc::OnCreateAvi() {
    if (!m_createAvi) {
        m_createAvi = new CCreateAviDialog(CLumoraView::instance());
        connect(m_createAvi, &CCreateAviDialog::closing, this, [this] { m_createAvi = nullptr; });
    }
    show_again(m_createAvi);
}

void CLumoraDoc::OnExportAvi() {
    // No closing handler is connected here, so this method does not reset the pointer and shows
    // the same dialog again.
    if (!m_exportAvi)
        m_exportAvi = new CExportFromAVI(CLumoraView::instance());
    show_again(m_exportAvi);
}

void CLumoraDoc::OnAviPlayer() {
    if (!m_aviPlayer) {
        m_aviPlayer = new CAviPlayer(CMainFrame::instance());
        connect(m_aviPlayer, &CAviPlayer::closing, this, [this] { m_aviPlayer = nullptr; });
    }
    show_again(m_aviPlayer);
}

CBatchConvert* CLumoraDoc::GetBatchConvert() const {
    return m_batchConvert;
}

CCreateAviDialog* CLumoraDoc::GetCreateAvi() const {
    return m_createAvi;
}

CExportFromAVI* CLumoraDoc::GetExportAvi() const {
    return m_exportAvi;
}

CAviPlayer* CLumoraDoc::GetAviPlayer() const {
    return m_aviPlayer;
}

// False also when no image is open, because dynamic_cast of a null pointer yields null.
bool CLumoraDoc::IsAviImage() const {
    return dynamic_cast<luImageFileAvi*>(m_image.get()) != nullptr;
}

// OnTrashIt calls this before it moves the file, with the file's old path. Dialogs that are not
// open need no update.
void CLumoraDoc::ForgetTrashedFile(const QString& path) {
    if (m_batchConvert)
        m_batchConvert->RemoveFile(path);
    if (m_createAvi)
        m_createAvi->RemoveFile(path);
}
