#pragma once

#include <QString>
#include <QStringList>

class QDropEvent;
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

/// The local files of a drop.
QStringList dropped_files(QDropEvent* event);

/// Asks to create `folder` when it does not exist, then opens it in the file manager.
void open_output_folder(QWidget* parent, const QString& folder);

/// Opens `path` in the viewer with error messages and refreshes the view.
void open_in_viewer(const QString& path);

} // namespace lumora
