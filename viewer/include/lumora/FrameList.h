#pragma once

#include <QString>
#include <QStringList>

class QContextMenuEvent;
class QDropEvent;
class QPoint;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

/// What the processing dialogs' frame lists share: the image columns of a
/// row, sorting, removing, the row menu's place, showing a frame in the
/// viewer, and the output folder.
namespace lumora {

/// The row whose `column` holds `path` (compared without regard to case), or null.
QTreeWidgetItem* find_row(QTreeWidget* list, int column, const QString& path);

/// Opens `path` and fills, from `first` on, the columns exposure ("%g"),
/// binning and resolution ("%i x %i") and object (the header's "OBJECT"
/// when not empty). A file that does not open leaves them empty.
void fill_image_columns(QTreeWidgetItem* row, const QString& path, int first);

/// Sorts the rows by the text of `column`, locale-aware, times `direction`.
void sort_rows(QTreeWidget* list, int column, int direction);

/// Removes the selected rows, from the highest index down; returns how many.
int remove_selected_rows(QTreeWidget* list);

/// Where the row menu opens, in the list's viewport: at the mouse, or for
/// the menu key 5 pixels inside the top-left corner of `dialog`.
QPoint row_menu_point(const QContextMenuEvent& event, QTreeWidget* list, QWidget* dialog);

/// Takes a drop and gives the local files dropped.
QStringList dropped_files(QDropEvent* event);

/// Shows `path` in the viewer (with error messages) and repaints the view.
void open_in_viewer(const QString& path);

/// Opens `folder` in the file manager, asking first to create it when it is missing.
void open_output_folder(QWidget* parent, const QString& folder);

/// The warning that refuses a name typed by the user (`what`: "library" or
/// "subfolder") for an illegal file-name character; empty when it has none.
QString illegal_name_message(const QString& what, const QString& name);

} // namespace lumora
