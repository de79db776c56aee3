/*
 * Sets up Qt's own file dialog for opening several existing files, and turns filter text made of
 * label and pattern pairs into Qt name filters.
 */
#include "lumora/CMultiFileDialog.h"

CMultiFileDialog::CMultiFileDialog(const QString& fileName, const QString& filter, QWidget* parent)
    : QFileDialog(parent) {
    setObjectName("multiFileDialog");
    setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFiles);
    const QStringList filters = NameFilters(filter);
    if (!filters.isEmpty())
        setNameFilters(filters);
    if (!fileName.isEmpty())
        selectFile(fileName);
}

QStringList CMultiFileDialog::NameFilters(const QString& filter) {
    const QStringList parts = filter.split('|', Qt::SkipEmptyParts);
    QStringList filters;
    // "All Files (*.*)|*.*||" gives two parts and becomes "All Files (*.*) (*)". A label without
    // patterns is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        if (patterns == "*.*")
            patterns = "*";
        filters << QString("%1 (%2)").arg(parts[i], patterns);
    }
    return filters;
}
