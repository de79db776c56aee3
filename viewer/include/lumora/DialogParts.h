#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

class QContextMenuEvent;
class QDropEvent;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

/// Small pieces that the processing dialogs share.
namespace lumora {

/// A push button with an object name that Return does not press.
QPushButton* dialog_button(QWidget* parent, const char* text, const char* name);

/// Repaints the view (its star and triangle marks), when there is one.
void repaint_view();

/// The size of a file in kilobytes rounded up, followed by " KB".
QString kilobytes_text(qint64 bytes);
/// Kilobytes rounded up.
qint64 kilobytes(qint64 bytes);

/// True when a top-level row of `list` has the label `path` (column 0, any case).
bool has_row_label(const QTreeWidget* list, const QString& path);
/// Inserts `row` where it keeps the list ascending by its label (column 0, any case).
void insert_sorted(QTreeWidget* list, QTreeWidgetItem* row);
/// Removes the selected rows, highest index first.
void remove_selected_rows(QTreeWidget* list);
/// Removes the row whose label is `path` (any case).
void remove_row_label(QTreeWidget* list, const QString& path);
/// The labels of all rows in display order.
QStringList row_labels(const QTreeWidget* list);

/// Sorts the rows by the text of `column`, locale-aware and case-sensitive, times `direction`.
void sort_rows(QTreeWidget* list, int column, int direction);
/// The keys of a processing dialog's file list: Delete calls `remove`; unless
/// Shift is held, Up or Down with one row selected selects and opens the next
/// row, and Ctrl+H opens the selected row with its header (`open(row, header)`).
/// True when the key was taken.
bool list_key(QTreeWidget* list, QKeyEvent* event, const std::function<void()>& remove,
              const std::function<void(QTreeWidgetItem*, bool)>& open);
/// Where a list's row menu opens: at the click, or for the menu key 5 pixels
/// inside the dialog's top-left corner.
QPoint row_menu_position(const QTreeWidget* list, const QWidget* dialog,
                         const QContextMenuEvent* event);

/// The whole text of `edit` as an integer (or a number) within min ... max,
/// as the standard dialog data validation reads it; false after its message.
bool read_int(QWidget* parent, const QLineEdit* edit, int min, int max, int& value);
bool read_double(QWidget* parent, const QLineEdit* edit, double min, double max, double& value);

/// The local files of a drop.
QStringList dropped_files(QDropEvent* event);

/// Asks to create `folder` when it does not exist, then opens it in the file manager.
void open_output_folder(QWidget* parent, const QString& folder);

/// Opens `path` in the viewer with error messages and refreshes the view.
void open_in_viewer(const QString& path);

} // namespace lumora
