/*
 * Lays out the captions and values of an image summary in a grid and fills them in. The
 * constructor creates the value labels through addValue and starts with the Bayer pair hidden;
 * ShowSummary then writes the texts of one summary and decides whether that pair is seen. All
 * labels are children of the panel, which deletes them.
 */
#include "qtcommon/HeaderSummaryPanel.h"

#include "qtcommon/TimeText.h"

#include "lucore/luHeaderSummary.h"

#include <QGridLayout>
#include <QLabel>

namespace qtcommon {

HeaderSummaryPanel::HeaderSummaryPanel(int columns, const QString& missingTime, QWidget* parent)
    : QGroupBox("Image", parent), m_missingTime(missingTime) {
    setObjectName("summaryPanel");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 2, 6, 4);
    grid->setVerticalSpacing(1);
    // Only the one-column form draws frames around the values.
    const bool framed = columns == 1;
    m_size = addValue("size", framed);
    m_exposure = addValue("exposure", framed);
    m_time = addValue("time", framed);
    m_bits = addValue("bitsPerPixel", framed);
    m_bayer = addValue("bayerPattern", framed);
    const std::pair<const char*, QLabel*> rows[] = {{"Size:", m_size},
                                                    {"Exposure:", m_exposure},
                                                    {"Time (UTC):", m_time},
                                                    {"Bits/pix.:", m_bits},
                                                    {"Bayer pattern:", m_bayer}};
    for (int i = 0; i < 5; ++i) {
        // Each pair takes two grid columns, caption then value. With two columns, item 3 has its
        // caption in row 1, column 2, and its value in column 3. columns must not be 0, since it
        // divides here.
        const int row = i / columns, column = 2 * (i % columns);
        auto* caption = new QLabel(rows[i].first, this);
        grid->addWidget(caption, row, column);
        grid->addWidget(rows[i].second, row, column + 1);
        // Only the value columns stretch, so extra width goes to them and not to the captions.
        grid->setColumnStretch(column + 1, 1);
        // This caption alone is kept, because it has to be hidden and shown together with its
        // value.
        if (rows[i].second == m_bayer)
            m_bayerCaption = caption;
    }
    // Only a colour sensor's frame has a pattern to show; other images keep
    // the panel as it always was.
    m_bayerCaption->hide();
    m_bayer->hide();
}

QLabel* HeaderSummaryPanel::addValue(const char* name, bool framed) {
    auto* label = new QLabel(this);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    // The size hint follows the text in the label's font, so a long locale
    // date is never cut; the layout shares any extra width.
    label->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    if (framed)
        label->setFrameShape(QFrame::StyledPanel);
    return label;
}

void HeaderSummaryPanel::ShowSummary(const luHeaderSummary& s) {
    m_size->setText(QString::fromStdString(s.size));
    m_bits->setText(QString::fromStdString(s.bits));
    m_time->setText(summary_time_text(s, m_missingTime));
    m_exposure->setText(QString::fromStdString(s.exposure));
    m_bayer->setText(QString::fromStdString(s.bayer));
    // The text "N/A" stands for no pattern; any other text, even an empty one, shows the pair.
    const bool has_pattern = s.bayer != "N/A";
    m_bayerCaption->setVisible(has_pattern);
    m_bayer->setVisible(has_pattern);
    // New texts change the size hint, so the layout around the panel is told to ask for it again.
    updateGeometry();
}

} // namespace qtcommon
