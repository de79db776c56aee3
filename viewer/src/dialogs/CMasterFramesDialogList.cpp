// The frame list of the calibration dialog: adding, removing, sorting, its
// keys and menus, and showing frames and masters in the viewer.
#include "lumora/CMasterFramesDialog.h"

#include "lumora/CDropList.h"
#include "lumora/CLumoraDoc.h"
#include "lumora/CLumoraView.h"
#include "lumora/CMultiFileDialog.h"
#include "lumora/FrameList.h"
#include "lumora/LumoraMessage.h"
#include "lumora/LumoraText.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTreeWidget>

namespace {

// Pairs of label and patterns separated by bars, which CMultiFileDialog::NameFilters turns into Qt
// filters.
const char* const input_filter = "Fits files (*.fit,*.fits,*.fts)|*.fit;*.fits;*.fts||";

// Kept in lower case, because the suffix of a dropped file is lowered before it is looked up here.
const QStringList fits_extensions = {"fit", "fits", "fts"};

// Can be null, so callers test the result before using it.
CLumoraDoc* doc() {
    return CLumoraDoc::instance();
}

} // namespace

// Returns how many rows were really added, leaving out paths already listed and files that don't
// exist. With auto clear on, the old rows go first, even if none of the new paths can be added.
int CMasterFramesDialog::AddFiles(const QStringList& paths) {
    if (m_autoClear->isChecked())
        m_list->clear();
    lumora::WaitCursor wait;
    int added = 0;
    for (const QString& path : paths)
        added += addFile(path) ? 1 : 0;
    updateButtons();
    return added;
}

void CMasterFramesDialog::AddDroppedFiles(const QStringList& paths) {
    if (m_autoClear->isChecked())
        m_list->clear();
    int added = 0;
    for (const QString& path : paths)
        if (fits_extensions.contains(QFileInfo(path).suffix().toLower()))
            added += addFile(path) ? 1 : 0;
    // The first number counts everything dropped, whatever its type. Five files, of which two are
    // text files and one is already listed, give "5 files, 2 added".
    m_status->setText(lumora::format_text("Last dropped: %i files, %i added, %i in list",
                                          int(paths.size()), added, m_list->topLevelItemCount()));
    updateButtons();
}

// Keeps each path in the list at most once and refuses files that don't exist. The result tells
// the callers whether to count the file.
bool CMasterFramesDialog::addFile(const QString& path) {
    if (lumora::find_row(m_list, PathColumn, path) || !QFileInfo::exists(path))
        return false;
    // Passing the list as parent appends the row and gives the list ownership of it.
    auto* row = new QTreeWidgetItem(m_list);
    row->setText(PathColumn, path);
    if (CLumoraDoc* d = doc())
        row->setIcon(PathColumn, d->GetSystemImageList().icon(path));
    lumora::fill_image_columns(row, path, ExposureColumn);
    return true;
}

void CMasterFramesDialog::OnInputFiles() {
    CMultiFileDialog dialog("", input_filter, this);
    dialog.setObjectName("calibrationInputDialog");
    dialog.setWindowTitle("Open input files for use in calibration");
    dialog.setDefaultSuffix("fit");
    if (doc() && !doc()->GetFolder().isEmpty())
        dialog.setDirectory(doc()->GetFolder());
    QStringList chosen;
    int added = 0;
    // The list is touched only after the dialog was accepted, so cancelling keeps the old rows
    // even with auto clear on. The status line then reports 0 files and 0 added.
    if (dialog.exec() == QDialog::Accepted) {
        chosen = dialog.GetPaths();
        added = AddFiles(chosen);
    }
    m_status->setText(lumora::format_text("Last opened: %i files, %i added, %i in list",
                                          int(chosen.size()), added, m_list->topLevelItemCount()));
}

void CMasterFramesDialog::ClearList() {
    // Counted before clearing, since the message needs the old number.
    const int count = m_list->topLevelItemCount();
    m_list->clear();
    m_status->setText(lumora::format_text("Cleared %i files", count));
    updateButtons();
}

void CMasterFramesDialog::RemoveSelectedRows() {
    const int removed = lumora::remove_selected_rows(m_list);
    m_status->setText(lumora::format_text("Last removed: %i files, %i remaining.", removed,
                                          m_list->topLevelItemCount()));
    updateButtons();
}

void CMasterFramesDialog::RemoveFile(const QString& path) {
    // Deleting a row takes it out of the tree, and deleting null does nothing, so a path that
    // isn't listed is harmless.
    delete lumora::find_row(m_list, PathColumn, path);
}

void CMasterFramesDialog::SortByColumn(int column) {
    if (column < PathColumn || column > ResolutionColumn)
        return;
    // The direction flips at every valid call, also when the column differs from the last one. The
    // sign is the whole state, so it must start out non-zero.
    m_sortDirection = -m_sortDirection;
    lumora::sort_rows(m_list, column, m_sortDirection);
}

void CMasterFramesDialog::showContextMenu(const QPoint& pos) {
    // The position is in viewport coordinates, as itemAt expects. Below the last row there is no
    // item and no menu appears.
    if (!m_list->itemAt(pos))
        return;
    QMenu menu(this);
    menu.setObjectName("calibrationListMenu");
    menu.addAction("Remove file(s) from list", this, &CMasterFramesDialog::RemoveSelectedRows);
    menu.exec(m_list->viewport()->mapToGlobal(pos));
}

// Finds the kind by comparing the widget itself with the three master lists, so any other drop
// list opens nothing.
void CMasterFramesDialog::openMasterAt(QObject* combo) {
    for (Kind kind : {Kind::Bias, Kind::Dark, Kind::Flat}) {
        if (combo != masterCombo(kind))
            continue;
        const QString path = MasterPath(kind);
        // "<NONE SELECTED>" or an empty list names no file to show.
        if (!path.isEmpty() && path != NoneSelected)
            lumora::open_in_viewer(path);
    }
}

/// Up and Down show the neighbouring frame in the viewer, Ctrl+H its
/// header; Delete removes the selected rows. Shift turns them off.
bool CMasterFramesDialog::listKey(QKeyEvent* key) {
    // False lets the key go on to the list, which can then extend the selection with Shift and an
    // arrow.
    if (key->modifiers() & Qt::ShiftModifier)
        return false;
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    // The row stays -1 unless exactly one row is selected. Delete is handled before that test and
    // so works on any number of rows, while the other keys need a single frame.
    const int row = selected.size() == 1 ? m_list->indexOfTopLevelItem(selected.front()) : -1;
    if (key->key() == Qt::Key_Delete) {
        lumora::remove_selected_rows(m_list);
        return true;
    }
    if (row < 0)
        return false;
    if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
        // Up on row 0 gives -1 and Down on the last row gives the row count. topLevelItem returns
        // null for both, so nothing is opened at the ends.
        const int next = row + (key->key() == Qt::Key_Up ? -1 : 1);
        if (QTreeWidgetItem* item = m_list->topLevelItem(next))
            lumora::open_in_viewer(item->text(PathColumn));
        // Not consumed, so that the list moves its own selection to the frame just opened.
        return false;
    }
    if (key->key() == Qt::Key_H && (key->modifiers() & Qt::ControlModifier)) {
        // The frame is opened before the header is asked for, so that the view has been told to
        // show this frame first.
        lumora::open_in_viewer(selected.front()->text(PathColumn));
        if (CLumoraView* view = CLumoraView::instance())
            view->OnImageHeader();
        return true;
    }
    return false;
}

// Returning true consumes the event. Keys of the list go to listKey, and context menu requests of
// the list and the master drop lists are answered here; the rest goes to QDialog.
bool CMasterFramesDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress)
        return listKey(static_cast<QKeyEvent*>(event));
    if (event->type() != QEvent::ContextMenu)
        return QDialog::eventFilter(watched, event);
    // The request can reach either the list or its viewport, so both are tested and row_menu_point
    // supplies the position for the menu.
    if (watched == m_list || watched == m_list->viewport()) {
        showContextMenu(
            lumora::row_menu_point(*static_cast<QContextMenuEvent*>(event), m_list, this));
        return true;
    }
    if (!qobject_cast<CDropList*>(watched))
        return QDialog::eventFilter(watched, event);
    // A right click on a drop list shows its master in the viewer in place of a menu.
    openMasterAt(watched);
    return true;
}

void CMasterFramesDialog::dragEnterEvent(QDragEnterEvent* event) {
    // Qt delivers no drop unless the drag was accepted here. File types are checked later, in
    // AddDroppedFiles.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMasterFramesDialog::dropEvent(QDropEvent* event) {
    AddDroppedFiles(lumora::dropped_files(event));
}
