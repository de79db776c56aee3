/*
 * Inserts entries in case-insensitive order from a given index and signals just before the popup
 * opens.
 */
#include "lumora/CDropList.h"

int CDropList::addSorted(const QString& text, int from) {
    int at = from;
    while (at < count() && itemText(at).compare(text, Qt::CaseInsensitive) <= 0)
        ++at;
    insertItem(at, text);
    return at;
}

void CDropList::showPopup() {
    emit aboutToShowPopup();
    QComboBox::showPopup();
}
