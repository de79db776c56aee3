#pragma once

#include <QFileDialog>
#include <QStringList>

/**
 * The file-open dialog of the processing dialogs' input lists: many files
 * at once, with no limit on the length of their names. The caller sets the
 * title and the folder, runs exec() and reads GetPaths().
 */
class CMultiFileDialog : public QFileDialog {
    Q_OBJECT
public:
    /// `filter`: "description|pattern;pattern|..." pairs, as the Open dialog's.
    CMultiFileDialog(const QString& fileName, const QString& filter, QWidget* parent = nullptr);

    /// The chosen files, in the order the dialog gives them.
    QStringList GetPaths() const { return selectedFiles(); }

    /// Qt name filters ("description (*.a *.b)") of a "|"-separated pair list.
    static QStringList NameFilters(const QString& filter);
};
