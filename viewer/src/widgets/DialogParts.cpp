/*
 * Helpers shared by dialogs: buttons, sorted lists, list keys and checked number input. list_key()
 * turns key presses into calls of the caller's remove and open functions, while the read functions
 * show a message box for bad input and return false, leaving the caller's value as it was.
 */
#include "lumora/DialogParts.h"

#include "lumora/CLumoraView.h"
#include "lumora/LumoraMessage.h"
#include "lumora/LumoraText.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace lumora {

QPushButton* dialog_button(QWidget* parent, const char* text, const char* name) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    // Inside a QDialog push buttons are auto-default, and Enter could then press one unasked.
    b->setAutoDefault(false);
    return b;
}

void repaint_view() {
    if (CLumoraView* view = CLumoraView::instance())
        view->viewport()->update();
}

qint64 kilobytes(qint64 bytes) {
    // Rounds up without adding to `bytes` first, which could overflow: 1024 gives 1, 1025 gives 2
    // and 0 stays 0.
    return bytes / 1024 + (bytes % 1024 ? 1 : 0);
}

QString kilobytes_text(qint64 bytes) {
    return QString::number(kilobytes(bytes)) + " KB";
}

// Expects the list to be sorted by its first column already, ignoring case; a row with an equal
// label goes behind those present.
void insert_sorted(QTreeWidget* list, QTreeWidgetItem* row) {
    int at = 0;
    while (at < list->topLevelItemCount() &&
           list->topLevelItem(at)->text(0).compare(row->text(0), Qt::CaseInsensitive) <= 0)
        ++at;
    list->insertTopLevelItem(at, row);
}

QStringList row_labels(const QTreeWidget* list) {
    QStringList labels;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        labels << list->topLevelItem(i)->text(0);
    return labels;
}

namespace {

QTreeWidgetItem* arrow_target(QTreeWidget* list, int key) {
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    if (selected.size() != 1)
        return nullptr;
    const int row = list->indexOfTopLevelItem(selected.front()) + (key == Qt::Key_Up ? -1 : 1);
    // topLevelItem() gives null outside the list, so Up on the first row (index -1) has no target.
    return list->topLevelItem(row);
}

} // namespace

bool confirm_enter(QWidget* parent, const QString& job) {
    return message_box(parent, "Enter key pressed. Do you mean to " + job + "?", "Lumora",
                       QMessageBox::Question,
                       QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// Returns true when the key is dealt with and false when the caller should pass it on. `open` gets
// true for Ctrl+H and false for a move by arrow key.
bool list_key(QTreeWidget* list, QKeyEvent* event, const std::function<void()>& remove,
              const std::function<void(QTreeWidgetItem*, bool)>& open) {
    if (event->key() == Qt::Key_Delete) {
        remove();
        return true;
    }
    // Checked after Delete, so Shift+Delete still removes, while Shift with an arrow is left to
    // the caller.
    if (event->modifiers() & Qt::ShiftModifier)
        return false;
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        if (QTreeWidgetItem* row = arrow_target(list, event->key())) {
            list->clearSelection();
            list->setCurrentItem(row);
            row->setSelected(true);
            open(row, false);
        }
        // Also true without a target, so an arrow key at either end of the list leaves the
        // selection alone.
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

bool read_int(QWidget* parent, const QLineEdit* edit, int min, int max, int& value) {
    bool ok = false;
    // Parsed wider than int, so that 3000000000 gets the message with the allowed range rather
    // than the one about integers.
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

} // namespace lumora
