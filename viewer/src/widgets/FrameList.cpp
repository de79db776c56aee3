/*
 * Free functions for dialogs that keep image files as top-level rows of a QTreeWidget: they find,
 * fill, sort and delete rows, and turn drop and context menu events into paths and points. They
 * hold no state of their own; the cell text is the data, so callers say which column to use. The
 * rest pass a path to the current document and view, open a folder, or word a file name error.
 */
#include "lumora/FrameList.h"

#include "lumora/CLumoraDoc.h"
#include "lumora/CLumoraView.h"
#include "lumora/LumoraMessage.h"
#include "lumora/LumoraText.h"

#include "lucore/luImageFile.h"

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace lumora {

// Compares the whole cell text, ignoring case only; the first match wins, and null means no row
// has this path.
QTreeWidgetItem* find_row(QTreeWidget* list, int column, const QString& path) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(column).compare(path, Qt::CaseInsensitive) == 0)
            return list->topLevelItem(i);
    return nullptr;
}

// Writes up to four adjacent columns starting at first. If open() yields null the row stays as it
// was, and a missing or empty OBJECT leaves the fourth cell alone.
void fill_image_columns(QTreeWidgetItem* row, const QString& path, int first) {
    std::unique_ptr<luImageFile> image(luImageFile::open(path.toStdString()));
    if (!image)
        return;
    row->setText(first, format_text("%g", image->exposure()));
    row->setText(first + 1, format_text("%i x %i", image->xbinning(), image->ybinning()));
    row->setText(first + 2, format_text("%i x %i", image->xdim(), image->ydim()));
    if (luImageHeader* header = image->header()) {
        auto it = header->find("OBJECT");
        if (it != header->end() && !it->second.empty())
            row->setText(first + 3, QString::fromStdString(it->second));
    }
}

void sort_rows(QTreeWidget* list, int column, int direction) {
    QList<QTreeWidgetItem*> rows;
    // Taken items belong to the caller, so nothing may return before addTopLevelItems() gives them
    // back to the list.
    while (list->topLevelItemCount() > 0)
        rows << list->takeTopLevelItem(0);
    // A direction of 1 sorts ascending and -1 descending by flipping the sign of the comparison;
    // rows with equal text keep their order.
    std::stable_sort(rows.begin(), rows.end(), [column, direction](auto* a, auto* b) {
        return QString::localeAwareCompare(a->text(column), b->text(column)) * direction < 0;
    });
    list->addTopLevelItems(rows);
}

int remove_selected_rows(QTreeWidget* list) {
    QList<int> rows;
    for (QTreeWidgetItem* item : list->selectedItems())
        rows << list->indexOfTopLevelItem(item);
    // Highest index first, since each removal shifts the rows below it: with 2 and 5 selected,
    // taking 2 first would move the other to 4.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows)
        delete list->takeTopLevelItem(row);
    return int(rows.size());
}

QPoint row_menu_point(const QContextMenuEvent& event, QTreeWidget* list, QWidget* dialog) {
    // A keyboard request has no click position, so a fixed point near the dialog's corner is used;
    // dialog must be an ancestor of the viewport for mapFrom().
    if (event.reason() == QContextMenuEvent::Keyboard)
        return list->viewport()->mapFrom(dialog, QPoint(5, 5));
    return event.pos();
}

QStringList dropped_files(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    // Accepted even when no URL was a local file, so callers must expect an empty list.
    event->acceptProposedAction();
    return paths;
}

void open_in_viewer(const QString& path) {
    CLumoraDoc* doc = CLumoraDoc::instance();
    if (!doc)
        return;
    doc->OpenImage(path, true);
    if (CLumoraView* view = CLumoraView::instance()) {
        view->RefreshImage();
        view->viewport()->update();
    }
}

void open_output_folder(QWidget* parent, const QString& folder) {
    if (!QFileInfo::exists(folder)) {
        const auto answer = message_box(
            parent, folder + "\n\nFolder does not exist, do you want to create it?",
            "Folder does not exist", QMessageBox::Question, QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
        // mkpath() also creates missing parent folders.
        QDir().mkpath(folder);
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// An empty result means the name passed the check.
QString illegal_name_message(const QString& what, const QString& name) {
    if (!CLumoraDoc::HasIllegalNameChar(name))
        return {};
    return "The " + what +
           QString::fromUtf8(" name contains an illegal filename character"
                             "\nIllegal characters are: \\  / : * ? \"  < > and \u00a6 "
                             "\n\nName specified was: ") +
           name;
}

} // namespace lumora
