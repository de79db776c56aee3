#pragma once

#include "lucore/luStackMethod.h"

#include <QGroupBox>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;

/**
 * The "Method" box of the align & stack dialog: how the aligned frames are
 * combined ("Sum", the default, "Mean", "Median", "Sigma clipping",
 * "Winsorized sigma clipping"), the two kappas of the clipping methods, the
 * normalisation, and "Remove hot pixels for detection" (on by default).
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

    QComboBox* m_method = nullptr;
    QDoubleSpinBox* m_kappaLow = nullptr;
    QDoubleSpinBox* m_kappaHigh = nullptr;
    QComboBox* m_norm = nullptr;
    QCheckBox* m_cosmetic = nullptr;
};
