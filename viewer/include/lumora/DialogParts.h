#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QKeyEvent;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

/// Small pieces that the processing dialogs share (their frame lists: FrameList.h).
namespace lumora {

/// A push button with an object name that Return does not press.
QPushButton* dialog_button(QWidget* parent, const char* text, const char* name);

/// Repaints the view (its star and triangle marks), when there is one.
void repaint_view();

/// The size of a file in kilobytes rounded up, followed by " KB".
QString kilobytes_text(qint64 bytes);
/// Kilobytes rounded up.
qint64 kilobytes(qint64 bytes);

/// Inserts `row` where it keeps the list ascending by its label (column 0, any case).
void insert_sorted(QTreeWidget* list, QTreeWidgetItem* row);
/// The labels of all rows in display order.
QStringList row_labels(const QTreeWidget* list);

/// The keys of a processing dialog's file list: Delete calls `remove`; unless
/// Shift is held, Up or Down with one row selected selects and opens the next
/// row, and Ctrl+H opens the selected row with its header (`open(row, header)`).
/// True when the key was taken.
bool list_key(QTreeWidget* list, QKeyEvent* event, const std::function<void()>& remove,
              const std::function<void(QTreeWidgetItem*, bool)>& open);

/// Asks whether the Enter key meant to start the dialog's job ("Enter key
/// pressed. Do you mean to `job`?"); true on Yes.
bool confirm_enter(QWidget* parent, const QString& job);

/// The whole text of `edit` as an integer (or a number) within min ... max,
/// as the standard dialog data validation reads it; false after its message.
bool read_int(QWidget* parent, const QLineEdit* edit, int min, int max, int& value);
bool read_double(QWidget* parent, const QLineEdit* edit, double min, double max, double& value);

} // namespace lumora
