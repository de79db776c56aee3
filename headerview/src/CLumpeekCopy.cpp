/*
 * Builds text from the rows of the header list and puts it on the clipboard. The two text
 * functions only read the list they are given, while copy_all and copy_selection pass their
 * results on to to_clipboard.
 */
#include "lumpeek/CLumpeekDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QTreeWidget>

namespace {

QString row_text(const QTreeWidgetItem* item) {
    return item->text(0) + "\t" + item->text(1);
}

void to_clipboard(const QString& text) {
    // Empty text leaves the clipboard's old contents in place.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

} // namespace

QString lumpeek_all_rows_text(const QTreeWidget& list) {
    QString text;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        text += row_text(list.topLevelItem(i)) + "\r\n";
    return text;
}

QString lumpeek_selection_text(const QTreeWidget& list) {
    const auto selected = list.selectedItems();
    if (selected.isEmpty())
        return {};
    if (selected.size() == 1)
        return selected.first()->text(1);
    // The selection comes in no promised order, so the smallest row index is searched for. With
    // rows 4 and 2 of rows 0 to 5 selected, rows 2 to 5 are copied, unselected ones included.
    int first = list.topLevelItemCount();
    for (auto* item : selected)
        first = std::min(first, list.indexOfTopLevelItem(item));
    QStringList rows;
    for (int i = first; i < list.topLevelItemCount(); ++i)
        rows << row_text(list.topLevelItem(i));
    return rows.join("\r\n");
}

void CLumpeekDlg::copy_all() {
    to_clipboard(lumpeek_all_rows_text(*m_list));
}

void CLumpeekDlg::copy_selection() {
    to_clipboard(lumpeek_selection_text(*m_list));
}
