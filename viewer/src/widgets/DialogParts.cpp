#include "lumora/DialogParts.h"

#include "lumora/CLumoraDoc.h"
#include "lumora/CLumoraView.h"
#include "lumora/LumoraMessage.h"

#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>

namespace lumora {

QPushButton* dialog_button(QWidget* parent, const char* text, const char* name) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

void repaint_view() {
    if (CLumoraView* view = CLumoraView::instance())
        view->viewport()->update();
}

qint64 kilobytes(qint64 bytes) {
    return bytes / 1024 + (bytes % 1024 ? 1 : 0);
}

QString kilobytes_text(qint64 bytes) {
    return QString::number(kilobytes(bytes)) + " KB";
}

bool has_row_label(const QTreeWidget* list, const QString& path) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0).compare(path, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void insert_sorted(QTreeWidget* list, QTreeWidgetItem* row) {
    int at = 0;
    while (at < list->topLevelItemCount() &&
           list->topLevelItem(at)->text(0).compare(row->text(0), Qt::CaseInsensitive) <= 0)
        ++at;
    list->insertTopLevelItem(at, row);
}

void remove_selected_rows(QTreeWidget* list) {
    QList<int> rows;
    for (QTreeWidgetItem* item : list->selectedItems())
        rows << list->indexOfTopLevelItem(item);
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows)
        delete list->takeTopLevelItem(row);
}

void remove_row_label(QTreeWidget* list, const QString& path) {
    for (int i = list->topLevelItemCount() - 1; i >= 0; --i)
        if (list->topLevelItem(i)->text(0).compare(path, Qt::CaseInsensitive) == 0)
            delete list->takeTopLevelItem(i);
}

QStringList row_labels(const QTreeWidget* list) {
    QStringList labels;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        labels << list->topLevelItem(i)->text(0);
    return labels;
}

QStringList dropped_files(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    event->acceptProposedAction();
    return paths;
}

void open_output_folder(QWidget* parent, const QString& folder) {
    if (!QFileInfo::exists(folder)) {
        const auto answer = message_box(
            parent, folder + "\n\nFolder does not exist, do you want to create it?",
            "Folder does not exist", QMessageBox::Question, QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
        QDir().mkpath(folder);
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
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

} // namespace lumora
