#pragma once

#include "lucore/luAutoStretch.h"

#include <QWidget>

class luImageFile;

/**
 * The histogram strip under the level sliders: the counts of the shown
 * image's values from its lowest (left) to its highest (right) on a
 * logarithmic scale, with the black and white levels marked and the values
 * outside them shaded.
 */
class CHistogramStrip : public QWidget {
    Q_OBJECT
public:
    explicit CHistogramStrip(QWidget* parent = nullptr);

    /// Counts the image's values again (nothing without an image).
    void SetImage(luImageFile* image);
    /// Moves the marks; repaints when they changed.
    void SetLevels(double black, double white);

    const luHistogram& histogram() const { return m_histogram; }
    /// The column of the strip (0 .. width - 1) where a value lies, clamped.
    int ColumnOf(double value) const;
    /// The counts of the columns 0 .. width - 1.
    std::vector<std::uint32_t> ColumnCounts() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintBars(QPainter& painter, const std::vector<std::uint32_t>& counts);
    void paintLevels(QPainter& painter);

    luHistogram m_histogram;
    double m_black = 0.0;
    double m_white = 0.0;
};
