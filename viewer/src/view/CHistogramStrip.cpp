/*
 * Draws the image's histogram as a strip of bars, with the black and white levels marked and the
 * range outside them darkened. SetImage and SetLevels store their data and request a repaint; the
 * drawing itself happens in paintEvent. Bars and marks share one scale, in which the lowest image
 * value lies at the left edge and the highest at the right.
 */
#include "lumora/CHistogramStrip.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int strip_height = 36;

const QColor background(32, 32, 32);
const QColor bars(200, 200, 200);
// Partly transparent, so the bars under the darkened range can still be seen.
const QColor outside(0, 0, 0, 140);
const QColor black_mark(80, 160, 255);
const QColor white_mark(255, 170, 60);

} // namespace

CHistogramStrip::CHistogramStrip(QWidget* parent) : QWidget(parent) {
    setObjectName("histogramStrip");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(strip_height);
    setToolTip("Histogram of the image from its lowest to its highest value, with the black "
               "and white levels");
}

QSize CHistogramStrip::sizeHint() const {
    return {300, strip_height};
}

void CHistogramStrip::SetImage(luImageFile* image) {
    // If no histogram can be made, an empty one replaces the old, so the bars of a former image do
    // not stay.
    if (!image || !lu_histogram(*image, m_histogram))
        m_histogram = luHistogram();
    update();
}

void CHistogramStrip::SetLevels(double black, double white) {
    if (black == m_black && white == m_white)
        return;
    m_black = black;
    m_white = white;
    update();
}

// With values from 0 to 1000 and a width of 301, the value 500 falls on column 150. Values beyond
// either end are held at the edge columns.
int CHistogramStrip::ColumnOf(double value) const {
    const int last = std::max(width() - 1, 0);
    const double span = m_histogram.hi - m_histogram.lo;
    // True for an image of one single value, where the division below would fail; written as a
    // negation, it also catches NaN.
    if (!(span > 0.0))
        return value < m_histogram.lo ? 0 : last;
    const double x = (value - m_histogram.lo) / span * last;
    return int(std::lround(std::clamp(x, 0.0, double(last))));
}

std::vector<std::uint32_t> CHistogramStrip::ColumnCounts() const {
    // At least one column exists even at width 0, which paintBars needs to take a maximum.
    std::vector<std::uint32_t> counts(std::size_t(std::max(width(), 1)), 0);
    const std::vector<std::uint32_t>& bins = m_histogram.bins;
    if (bins.empty())
        return counts;
    // The bins in use run from the lowest value's (0) to the highest's.
    const double used = (m_histogram.hi - m_histogram.lo) * m_histogram.scale;
    // For values from 100 to 1100 and a scale of 0.5, bin 500 is the last in use. Over 100 columns
    // that makes 5.01 bins per column, and bin 500 lands in column 99. The limit to the last bin
    // guards against rounding past the end.
    const std::size_t last = std::min(bins.size() - 1, std::size_t(std::lround(used)));
    const double per_column = double(last + 1) / double(counts.size());
    for (std::size_t b = 0; b <= last; ++b) {
        const auto column = std::min(counts.size() - 1, std::size_t(double(b) / per_column));
        counts[column] += bins[b];
    }
    return counts;
}

void CHistogramStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background);
    if (m_histogram.count == 0)
        return;
    paintBars(painter, ColumnCounts());
    paintLevels(painter);
}

void CHistogramStrip::paintBars(QPainter& painter, const std::vector<std::uint32_t>& counts) {
    const std::uint32_t highest = *std::max_element(counts.begin(), counts.end());
    if (highest == 0)
        return;
    // Heights are logarithmic, or one dominant value would flatten the rest. With a maximum of
    // 9999 and a height of 36, a count of 99 gives half the height, 18 pixels. As the maximum is
    // at least 1 here, top is above zero.
    const double top = std::log1p(double(highest));
    const int h = height();
    painter.setPen(bars);
    for (std::size_t x = 0; x < counts.size(); ++x) {
        if (counts[x] == 0)
            continue;
        // A column that holds even one pixel gets a bar one pixel high, so rare values stay
        // visible.
        const int bar = std::max(1, int(std::lround(std::log1p(double(counts[x])) / top * h)));
        painter.drawLine(int(x), h - 1, int(x), h - bar);
    }
}

void CHistogramStrip::paintLevels(QPainter& painter) {
    const int black = ColumnOf(m_black), white = ColumnOf(m_white);
    // Sorted, because the black level may lie above the white one; the darkened parts are then
    // still the outer ones.
    const int left = std::min(black, white), right = std::max(black, white);
    painter.fillRect(QRect(0, 0, left, height()), outside);
    painter.fillRect(QRect(right + 1, 0, width() - right - 1, height()), outside);
    // The marks are drawn after the darkening to keep their full colour. If both share a column,
    // the white level's mark covers the other.
    painter.setPen(QPen(black_mark, 1));
    painter.drawLine(black, 0, black, height() - 1);
    painter.setPen(QPen(white_mark, 1));
    painter.drawLine(white, 0, white, height() - 1);
}
