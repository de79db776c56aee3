#include "lumora/DialogParts.h"

#include "lumora/CLumoraDoc.h"
#include "lumora/CLumoraView.h"
#include "lumora/LumoraMessage.h"
#include "lumora/LumoraText.h"

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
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

void sort_rows(QTreeWidget* list, int column, int direction) {
    QList<QTreeWidgetItem*> rows;
    while (list->topLevelItemCount() > 0)
        rows << list->takeTopLevelItem(0);
    std::stable_sort(rows.begin(), rows.end(), [column, direction](auto* a, auto* b) {
        return QString::localeAwareCompare(a->text(column), b->text(column)) * direction < 0;
    });
    list->addTopLevelItems(rows);
}

namespace {

QTreeWidgetItem* arrow_target(QTreeWidget* list, int key) {
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    if (selected.size() != 1)
        return nullptr;
    const int row = list->indexOfTopLevelItem(selected.front()) + (key == Qt::Key_Up ? -1 : 1);
    return list->topLevelItem(row);
}

} // namespace

bool list_key(QTreeWidget* list, QKeyEvent* event, const std::function<void()>& remove,
              const std::function<void(QTreeWidgetItem*, bool)>& open) {
    if (event->key() == Qt::Key_Delete) {
        remove();
        return true;
    }
    if (event->modifiers() & Qt::ShiftModifier)
        return false;
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        if (QTreeWidgetItem* row = arrow_target(list, event->key())) {
            list->clearSelection();
            list->setCurrentItem(row);
            row->setSelected(true);
            open(row, false);
        }
        return true;
    }
    if (event->key() == Qt::Key_H && (event->modifiers() & Qt::ControlModifier)) {
        const QList<QTreeWidgetItem*> selected = list->selectedItems();
        if (selected.size() == 1)
            open(selected.front(), true);
        return true;
    }
    return false;
}

QPoint row_menu_position(const QTreeWidget* list, const QWidget* dialog,
                         const QContextMenuEvent* event) {
    return event->reason() == QContextMenuEvent::Keyboard
               ? list->viewport()->mapFrom(dialog, QPoint(5, 5))
               : event->pos();
}

bool read_int(QWidget* parent, const QLineEdit* edit, int min, int max, int& value) {
    bool ok = false;
    const qlonglong v = edit->text().trimmed().toLongLong(&ok);
    if (!ok) {
        message_box(parent, "Please enter an integer.");
        return false;
    }
    if (v < min || v > max) {
        message_box(parent, format_text("Please enter an integer between %i and %i.", min, max));
        return false;
    }
    value = int(v);
    return true;
}

bool read_double(QWidget* parent, const QLineEdit* edit, double min, double max, double& value) {
    bool ok = false;
    const double v = edit->text().trimmed().toDouble(&ok);
    if (!ok) {
        message_box(parent, "Please enter a number.");
        return false;
    }
    if (v < min || v > max) {
        message_box(parent, format_text("Please enter a number between %g and %g.", min, max));
        return false;
    }
    value = v;
    return true;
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
