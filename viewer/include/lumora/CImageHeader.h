#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class luImageFile;

namespace qtcommon {
class HeaderSummaryPanel;
}

/**
 * The modeless "Image Header information" window: size, exposure, time and
 * bits per pixel of the document's image, every header pair in a list, and
 * a copy of the list to the clipboard. The view creates it on first use and
 * keeps it; closing only hides it.
 */
class CImageHeader : public QDialog {
    Q_OBJECT
public:
    explicit CImageHeader(QWidget* parent = nullptr);

    /// Shows the document's image; without an image or header only empties the list.
    void Refresh();
    /// Shows `image` (null: nothing to show).
    void ShowImage(luImageFile* image);
    /// The clipboard text of the list: key, a tab or spaces up to two past
    /// the longest key, value, a tab and "\r\n" per row.
    QString ClipboardText() const;
    void OnCopyToClipboard();

    QString sizeText() const;
    QString exposureText() const;
    QString timeText() const;
    QString bitsText() const;
    QTreeWidget* list() const { return m_list; }
    qtcommon::HeaderSummaryPanel* summary() const { return m_summary; }
    QCheckBox* useTabs() const { return m_useTabs; }
    QPushButton* copyButton() const { return m_copy; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildControls();

    QWidget* m_top = nullptr;
    qtcommon::HeaderSummaryPanel* m_summary = nullptr;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_copy = nullptr;
    QCheckBox* m_useTabs = nullptr;
};
