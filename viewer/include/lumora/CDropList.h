#pragma once

#include <QComboBox>

/**
 * A drop-down list that says when its list is about to open, so that its
 * owner can fill it afresh from the disk, and that keeps added entries in
 * order without regard to case.
 */
class CDropList : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    /// Inserts `text` before the first entry from `from` on that sorts after it; returns its index.
    int addSorted(const QString& text, int from = 0);
    void showPopup() override;

signals:
    void aboutToShowPopup();
};
