#include "lumora/CImageHeader.h"

#include "lumora/CLumoraDoc.h"

#include "lucore/luHeaderSummary.h"
#include "lucore/luImageFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QResizeEvent>
#include <QTreeWidget>

namespace {

constexpr int list_top = 103;

QLabel* make_value(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumWidth(150);
    label->setFrameShape(QFrame::StyledPanel);
    return label;
}

QString time_text(const luHeaderSummary& s) {
    if (!s.has_time)
        return QString::fromStdString(s.time_text);
    const struct tm& t = s.time_parts;
    const QDateTime time(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday),
                         QTime(t.tm_hour, t.tm_min, t.tm_sec));
    return QLocale::system().toString(time, QLocale::ShortFormat);
}

} // namespace

CImageHeader::CImageHeader(QWidget* parent) : QDialog(parent) {
    setObjectName("imageHeaderDialog");
    setWindowTitle("Image Header information");
    setSizeGripEnabled(true);
    buildControls();
    resize(440, 480);
}

void CImageHeader::buildControls() {
    auto* group = new QGroupBox("Image", this);
    group->setGeometry(6, 2, 300, list_top - 8);
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(6, 2, 6, 4);
    grid->setVerticalSpacing(1);
    m_size = make_value(group, "sizeText");
    m_exposure = make_value(group, "exposureText");
    m_time = make_value(group, "timeText");
    m_bits = make_value(group, "bitsText");
    const QList<std::pair<const char*, QLabel*>> rows = {{"Size:", m_size},
                                                         {"Exposure:", m_exposure},
                                                         {"Time (UTC):", m_time},
                                                         {"Bits/pix.:", m_bits}};
    for (int r = 0; r < rows.size(); ++r) {
        grid->addWidget(new QLabel(rows[r].first, group), r, 0);
        grid->addWidget(rows[r].second, r, 1);
    }
    m_copy = new QPushButton("Copy to clipboard", this);
    m_copy->setObjectName("copyButton");
    m_copy->setGeometry(314, 20, 118, 26);
    m_useTabs = new QCheckBox("Use Tabs", this);
    m_useTabs->setObjectName("useTabsCheck");
    m_useTabs->setGeometry(318, 54, 110, 22);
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

void CImageHeader::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    m_list->setGeometry(0, list_top, width(), height() - list_top);
}

void CImageHeader::Refresh() {
    CLumoraDoc* doc = CLumoraDoc::instance();
    ShowImage(doc ? doc->GetImage() : nullptr);
}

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
    m_list->addTopLevelItems(rows);
    m_size->setText(QString::fromStdString(s.size));
    m_bits->setText(QString::fromStdString(s.bits));
    m_time->setText(time_text(s));
    m_exposure->setText(QString::fromStdString(s.exposure));
    update();
}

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

void CImageHeader::OnCopyToClipboard() {
    const QString text = ClipboardText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

QString CImageHeader::sizeText() const {
    return m_size->text();
}
QString CImageHeader::exposureText() const {
    return m_exposure->text();
}
QString CImageHeader::timeText() const {
    return m_time->text();
}
QString CImageHeader::bitsText() const {
    return m_bits->text();
}
