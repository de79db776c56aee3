#pragma once

#include <QGroupBox>

class QLabel;
struct luHeaderSummary;

namespace qtcommon {

/**
 * The group "Image" of the header dialogs: "Size:", "Exposure:",
 * "Time (UTC):" and "Bits/pix.:" with their values, in one or two columns,
 * and "Bayer pattern:" below them for a colour sensor's frame alone.
 * Each value box is as wide as its text in the panel's font, and the boxes
 * share any width the panel gets beyond that.
 */
class HeaderSummaryPanel : public QGroupBox {
    Q_OBJECT
public:
    /// `missingTime` is shown when the image has no time at all.
    HeaderSummaryPanel(int columns, const QString& missingTime, QWidget* parent = nullptr);

    void ShowSummary(const luHeaderSummary& s);

    QLabel* sizeLabel() const { return m_size; }
    QLabel* exposureLabel() const { return m_exposure; }
    QLabel* timeLabel() const { return m_time; }
    QLabel* bitsLabel() const { return m_bits; }
    QLabel* bayerLabel() const { return m_bayer; }

private:
    QLabel* addValue(const char* name, bool framed);

    QString m_missingTime;
    QLabel* m_size = nullptr;
    QLabel* m_exposure = nullptr;
    QLabel* m_time = nullptr;
    QLabel* m_bits = nullptr;
    QLabel* m_bayer = nullptr;
    QLabel* m_bayerCaption = nullptr;
};

} // namespace qtcommon
