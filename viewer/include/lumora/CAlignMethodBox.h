#pragma once

#include "lucore/luStackMethod.h"

#include <QGroupBox>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QSpinBox;

/**
 * The "Method" box of the align & stack dialog: how the aligned frames are
 * combined ("Sum", the default, "Mean", "Median", "Sigma clipping",
 * "Winsorized sigma clipping"), the two kappas of the clipping methods, the
 * normalisation, "Remove hot pixels for detection" (on by default), what the
 * frames are aligned on (stars, or the whole image for the Sun, the Moon and
 * planets, with the marked or the sharpest frame as reference), and, for star
 * alignment, the frame quality columns of the log and the frames left out by
 * their FWHM ("Keep the best", "Largest FWHM").
 */
class CAlignMethodBox : public QGroupBox {
    Q_OBJECT
public:
    explicit CAlignMethodBox(QWidget* parent);

    /// The engine options the box stands for.
    luStackMethodOptions options() const;

    QComboBox* methodCombo() const { return m_method; }
    QComboBox* normCombo() const { return m_norm; }
    QCheckBox* cosmeticCheck() const { return m_cosmetic; }

private:
    void methodChanged();
    void addAlignRows(QFormLayout* form);
    void addQualityRows(QFormLayout* form);

    QComboBox* m_method = nullptr;
    QDoubleSpinBox* m_kappaLow = nullptr;
    QDoubleSpinBox* m_kappaHigh = nullptr;
    QComboBox* m_norm = nullptr;
    QCheckBox* m_cosmetic = nullptr;
    QComboBox* m_align = nullptr;
    QComboBox* m_reference = nullptr;
    QCheckBox* m_quality = nullptr;
    QSpinBox* m_keepBest = nullptr;
    QDoubleSpinBox* m_maxFwhm = nullptr;
};
