#pragma once

#include <QFileDialog>
#include <QStringList>

class QLineEdit;

/**
 * The save dialog of "Save As": a list of types of the form
 * "description (*.ext)"; choosing another type puts its extension on the
 * file name, and GetTypeIndex() tells which type was chosen (1-based).
 */
class CFileExportDialog : public QFileDialog {
    Q_OBJECT
public:
    /// `types`: type texts joined with "|" (at most 20 are used).
    CFileExportDialog(const QString& title, const QString& types, const QString& defaultName,
                      QWidget* parent = nullptr);

    void SetTypeIndex(int index);
    int GetTypeIndex() const { return m_typeIndex; }
    /// The extension of a 1-based type, with its dot (".fit"); empty outside the list.
    QString TypeExtension(int index) const;
    /// The type box changed: the file name takes the new type's extension.
    void OnTypeChange();
    QLineEdit* fileNameEdit() const;

    /// Type texts of a "|"-separated list: empty pieces are skipped, a
    /// quoted piece runs to its matching quote.
    static QStringList SplitTypes(const QString& types);

private:
    QStringList m_types;
    QStringList m_extensions;
    int m_typeIndex = 1;
};
