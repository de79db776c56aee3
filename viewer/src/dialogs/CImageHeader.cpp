/*
 * Shows an image's header as a key and value list below a summary panel, and copies the list as
 * text. Refresh fetches the current image from the document and ShowImage fills the list and the
 * panel from it. The clipboard text is built from the list rows, so it needs no access to the
 * image.
 */
#include "lumora/CImageHeader.h"

#include "lumora/CLumoraDoc.h"

#include "qtcommon/HeaderSummaryPanel.h"

#include "lucore/luHeaderSummary.h"
#include "lucore/luImageFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Least height of the strip above the list, in pixels.
constexpr int list_top = 103;

} // namespace

CImageHeader::CImageHeader(QWidget* parent) : QDialog(parent) {
    setObjectName("imageHeaderDialog");
    setWindowTitle("Image Header information");
    setSizeGripEnabled(true);
    // Has to come before any resize event, because resizeEvent uses m_top and m_list without a
    // check.
    buildControls();
    resize(440, 480);
}

void CImageHeader::buildControls() {
    m_top = new QWidget(this);
    auto* row = new QHBoxLayout(m_top);
    row->setContentsMargins(6, 2, 6, 2);
    m_summary = new qtcommon::HeaderSummaryPanel(1, "N/A", m_top);
    row->addWidget(m_summary, 1);
    auto* side = new QVBoxLayout;
    m_copy = new QPushButton("Copy to clipboard", m_top);
    m_copy->setObjectName("copyButton");
    m_useTabs = new QCheckBox("Use Tabs", m_top);
    m_useTabs->setObjectName("useTabsCheck");
    side->addWidget(m_copy);
    side->addWidget(m_useTabs);
    side->addStretch(1);
    row->addLayout(side);
    m_list = new QTreeWidget(this);
    m_list->setObjectName("headerList");
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({"Key", "Value"});
    m_list->setColumnWidth(0, 150);
    m_list->setColumnWidth(1, 270);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setUniformRowHeights(true);
    connect(m_copy, &QPushButton::clicked, this, &CImageHeader::OnCopyToClipboard);
}

// The dialog itself has no layout, so its two children are placed by hand. If the strip asks for
// 90 pixels it still gets 103, and in a window 480 high the list gets the other 377.
void CImageHeader::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const int top = std::max(list_top, m_top->sizeHint().height());
    m_top->setGeometry(0, 0, width(), top);
    m_list->setGeometry(0, top, width(), height() - top);
}

void CImageHeader::Refresh() {
    CLumoraDoc* doc = CLumoraDoc::instance();
    ShowImage(doc ? doc->GetImage() : nullptr);
}

// The old rows go first, so a null image or header leaves an empty list.
void CImageHeader::ShowImage(luImageFile* image) {
    m_list->clear();
    luImageHeader* header = image ? image->header() : nullptr;
    if (!header)
        return;
    const luHeaderSummary s = lu_header_summary(*image);
    QList<QTreeWidgetItem*> rows;
    rows.reserve(int(header->size()));
    for (const auto& pair : *header)
        rows << new QTreeWidgetItem(
            QStringList{QString::fromStdString(pair.first), QString::fromStdString(pair.second)});
    // The rows are added in one call, and the tree takes ownership of them.
    m_list->addTopLevelItems(rows);
    m_summary->ShowSummary(s);
    // The summary texts can change the width the strip needs, so the minimum is set anew for each
    // image.
    setMinimumWidth(m_top->sizeHint().width());
    update();
}

// Pads keys to the longest one plus two spaces, or puts one tab after each key. With the keys
// EXPTIME and GAIN, 2 and 5 spaces follow. The lines end in a tab and CRLF in both modes.
QString CImageHeader::ClipboardText() const {
    const bool tabs = m_useTabs->isChecked();
    int width = 0;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        width = std::max(width, int(m_list->topLevelItem(i)->text(0).size()));
    QString text;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = m_list->topLevelItem(i);
        const QString key = row->text(0);
        text += key;
        text += tabs ? QString("\t") : QString(width + 2 - int(key.size()), ' ');
        text += row->text(1) + "\t\r\n";
    }
    return text;
}

// An empty list gives an empty text, and the clipboard then keeps what it had.
void CImageHeader::OnCopyToClipboard() {
    const QString text = ClipboardText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

QString CImageHeader::sizeText() const {
    return m_summary->sizeLabel()->text();
}
QString CImageHeader::exposureText() const {
    return m_summary->exposureLabel()->text();
}
QString CImageHeader::timeText() const {
    return m_summary->timeLabel()->text();
}
QString CImageHeader::bitsText() const {
    return m_summary->bitsLabel()->text();
}
