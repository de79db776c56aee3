// The frame list of the calibration dialog: adding, removing, sorting, its
// keys and menus, and showing frames and masters in the viewer.
#include "lumora/CMasterFramesDialog.h"

#include "lumora/CDropList.h"
#include "lumora/CLumoraDoc.h"
#include "lumora/CLumoraView.h"
#include "lumora/CMultiFileDialog.h"
#include "lumora/LumoraMessage.h"
#include "lumora/LumoraText.h"

#include "lucore/luImageFile.h"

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
#include <QUrl>

#include <algorithm>
#include <memory>

namespace {

const char* const input_filter = "Fits files (*.fit,*.fits,*.fts)|*.fit;*.fits;*.fts||";

const QStringList fits_extensions = {"fit", "fits", "fts"};

CLumoraDoc* doc() {
    return CLumoraDoc::instance();
}

} // namespace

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
    m_status->setText(lumora::format_text("Last dropped: %i files, %i added, %i in list",
                                          int(paths.size()), added,
                                          m_list->topLevelItemCount()));
    updateButtons();
}

bool CMasterFramesDialog::addFile(const QString& path) {
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        if (m_list->topLevelItem(i)->text(PathColumn).compare(path, Qt::CaseInsensitive) == 0)
            return false;
    if (!QFileInfo::exists(path))
        return false;
    auto* row = new QTreeWidgetItem(m_list);
    row->setText(PathColumn, path);
    if (CLumoraDoc* d = doc())
        row->setIcon(PathColumn, d->GetSystemImageList().icon(path));
    fillColumns(row, path);
    return true;
}

void CMasterFramesDialog::fillColumns(QTreeWidgetItem* row, const QString& path) {
    std::unique_ptr<luImageFile> image(luImageFile::open(path.toStdString()));
    if (!image)
        return;
    row->setText(ExposureColumn, lumora::format_text("%g", image->exposure()));
    row->setText(BinningColumn,
                 lumora::format_text("%i x %i", image->xbinning(), image->ybinning()));
    row->setText(ResolutionColumn, lumora::format_text("%i x %i", image->xdim(), image->ydim()));
    if (luImageHeader* header = image->header()) {
        auto it = header->find("OBJECT");
        if (it != header->end() && !it->second.empty())
            row->setText(ObjectColumn, QString::fromStdString(it->second));
    }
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
    if (dialog.exec() == QDialog::Accepted) {
        chosen = dialog.GetPaths();
        added = AddFiles(chosen);
    }
    m_status->setText(lumora::format_text("Last opened: %i files, %i added, %i in list",
                                          int(chosen.size()), added,
                                          m_list->topLevelItemCount()));
}

void CMasterFramesDialog::ClearList() {
    const int count = m_list->topLevelItemCount();
    m_list->clear();
    m_status->setText(lumora::format_text("Cleared %i files", count));
    updateButtons();
}

void CMasterFramesDialog::removeRows(bool report) {
    QList<int> rows;
    for (QTreeWidgetItem* item : m_list->selectedItems())
        rows << m_list->indexOfTopLevelItem(item);
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows)
        delete m_list->takeTopLevelItem(row);
    if (!report)
        return;
    m_status->setText(lumora::format_text("Last removed: %i files, %i remaining.",
                                          int(rows.size()), m_list->topLevelItemCount()));
    updateButtons();
}

void CMasterFramesDialog::RemoveSelectedRows() {
    removeRows(true);
}

void CMasterFramesDialog::RemoveFile(const QString& path) {
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        if (m_list->topLevelItem(i)->text(PathColumn).compare(path, Qt::CaseInsensitive) == 0) {
            delete m_list->takeTopLevelItem(i);
            return;
        }
}

void CMasterFramesDialog::SortByColumn(int column) {
    if (column < PathColumn || column > ResolutionColumn)
        return;
    m_sortDirection = -m_sortDirection;
    QList<QTreeWidgetItem*> rows;
    while (m_list->topLevelItemCount() > 0)
        rows << m_list->takeTopLevelItem(0);
    const int direction = m_sortDirection;
    std::stable_sort(rows.begin(), rows.end(), [column, direction](auto* a, auto* b) {
        return QString::localeAwareCompare(a->text(column), b->text(column)) * direction < 0;
    });
    m_list->addTopLevelItems(rows);
}

void CMasterFramesDialog::showContextMenu(const QPoint& pos) {
    if (!m_list->itemAt(pos))
        return;
    QMenu menu(this);
    menu.setObjectName("calibrationListMenu");
    menu.addAction("Remove file(s) from list", this, &CMasterFramesDialog::RemoveSelectedRows);
    menu.exec(m_list->viewport()->mapToGlobal(pos));
}

void CMasterFramesDialog::openInViewer(const QString& path) {
    if (!doc())
        return;
    doc()->OpenImage(path, true);
    if (CLumoraView* view = CLumoraView::instance()) {
        view->RefreshImage();
        view->viewport()->update();
    }
}

void CMasterFramesDialog::openMasterAt(QObject* combo) {
    for (Kind kind : {Kind::Bias, Kind::Dark, Kind::Flat}) {
        if (combo != masterCombo(kind))
            continue;
        const QString path = MasterPath(kind);
        // "<NONE SELECTED>" or an empty list names no file to show.
        if (!path.isEmpty() && path != NoneSelected)
            openInViewer(path);
    }
}

/// Up and Down show the neighbouring frame in the viewer, Ctrl+H its
/// header; Delete removes the selected rows. Shift turns them off.
bool CMasterFramesDialog::listKey(QKeyEvent* key) {
    if (key->modifiers() & Qt::ShiftModifier)
        return false;
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    const int row = selected.size() == 1 ? m_list->indexOfTopLevelItem(selected.front()) : -1;
    if (key->key() == Qt::Key_Delete) {
        removeRows(false);
        return true;
    }
    if (row < 0)
        return false;
    if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
        const int next = row + (key->key() == Qt::Key_Up ? -1 : 1);
        if (QTreeWidgetItem* item = m_list->topLevelItem(next))
            openInViewer(item->text(PathColumn));
        return false;
    }
    if (key->key() == Qt::Key_H && (key->modifiers() & Qt::ControlModifier)) {
        openInViewer(selected.front()->text(PathColumn));
        if (CLumoraView* view = CLumoraView::instance())
            view->OnImageHeader();
        return true;
    }
    return false;
}

bool CMasterFramesDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress)
        return listKey(static_cast<QKeyEvent*>(event));
    if (event->type() != QEvent::ContextMenu)
        return QDialog::eventFilter(watched, event);
    if (watched == m_list || watched == m_list->viewport()) {
        // The menu key opens the menu 5 pixels inside the dialog's corner.
        auto* menu = static_cast<QContextMenuEvent*>(event);
        const QPoint at = menu->reason() == QContextMenuEvent::Keyboard
                              ? m_list->viewport()->mapFrom(this, QPoint(5, 5))
                              : menu->pos();
        showContextMenu(at);
        return true;
    }
    if (!qobject_cast<CDropList*>(watched))
        return QDialog::eventFilter(watched, event);
    openMasterAt(watched);
    return true;
}

void CMasterFramesDialog::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMasterFramesDialog::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    event->acceptProposedAction();
    AddDroppedFiles(paths);
}
