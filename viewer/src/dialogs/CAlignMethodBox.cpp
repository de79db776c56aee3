/*
 * Offers the stacking choices as a form and turns them into one options value for the engine.
 * methodChanged greys out controls that do not apply to the chosen method and alignment, while
 * options() reads the current state whenever it is asked, so no copy is kept in between. The combo
 * boxes are tied to the engine's values by position alone.
 */
#include "lumora/CAlignMethodBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QSpinBox>

#include <algorithm>

namespace {

// Shared by the low and high limits so that both have the same range, step and starting value of
// 3.0.
QDoubleSpinBox* kappa_box(QWidget* parent, const char* name) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(name);
    box->setRange(0.1, 20.0);
    box->setSingleStep(0.1);
    box->setDecimals(1);
    box->setValue(3.0);
    return box;
}

// The order of items matters to the caller, because options() and methodChanged work with the
// index and not with the text.
QComboBox* combo(QWidget* parent, const char* name, const QStringList& items) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->addItems(items);
    return box;
}

} // namespace

CAlignMethodBox::CAlignMethodBox(QWidget* parent) : QGroupBox("Method", parent) {
    setObjectName("methodBox");
    auto* form = new QFormLayout(this);
    m_method = combo(this, "methodCombo",
                     {"Sum", "Mean", "Median", "Sigma clipping", "Winsorized sigma clipping"});
    m_kappaLow = kappa_box(this, "kappaLowSpin");
    m_kappaHigh = kappa_box(this, "kappaHighSpin");
    m_norm = combo(this, "normCombo", {"None", "Additive", "Multiplicative", "Additive + scale"});
    m_cosmetic = new QCheckBox("Remove hot pixels for detection", this);
    m_cosmetic->setObjectName("cosmeticCheck");
    m_cosmetic->setChecked(true);
    form->addRow("Combine", m_method);
    form->addRow("Kappa low", m_kappaLow);
    form->addRow("Kappa high", m_kappaHigh);
    form->addRow("Normalise", m_norm);
    form->addRow(m_cosmetic);
    addAlignRows(form);
    addQualityRows(form);
    // Connected after all rows exist, because methodChanged touches controls from both helper
    // methods; filling a combo box earlier would already have triggered it.
    connect(m_method, &QComboBox::currentIndexChanged, this, &CAlignMethodBox::methodChanged);
    connect(m_align, &QComboBox::currentIndexChanged, this, &CAlignMethodBox::methodChanged);
    // Sets the initial enabled state, since no index change follows the connections.
    methodChanged();
}

void CAlignMethodBox::addAlignRows(QFormLayout* form) {
    m_align = combo(this, "alignCombo", {"Stars", "Whole image (Sun, Moon, planets)"});
    m_reference = combo(this, "referenceCombo", {"Marked frame", "Sharpest frame"});
    form->addRow("Align on", m_align);
    form->addRow("Reference", m_reference);
}

void CAlignMethodBox::addQualityRows(QFormLayout* form) {
    m_quality = new QCheckBox("Frame quality in the log", this);
    m_quality->setObjectName("qualityCheck");
    m_keepBest = new QSpinBox(this);
    m_keepBest->setObjectName("keepBestSpin");
    m_keepBest->setRange(1, 100);
    m_keepBest->setValue(100);
    m_keepBest->setSuffix(" %");
    m_maxFwhm = new QDoubleSpinBox(this);
    m_maxFwhm->setObjectName("maxFwhmSpin");
    m_maxFwhm->setRange(0.0, 50.0);
    m_maxFwhm->setSingleStep(0.1);
    m_maxFwhm->setDecimals(2);
    // Shown in place of the number when the box is at its minimum, 0.0, which is also where it
    // starts; options() then passes 0.
    m_maxFwhm->setSpecialValueText("No limit");
    m_maxFwhm->setSuffix(" px");
    form->addRow(m_quality);
    form->addRow("Keep the best", m_keepBest);
    form->addRow("Largest FWHM", m_maxFwhm);
}

// Disabling affects the display only: the values stay in the controls and return when the choice
// is switched back. Kappa belongs to the two clipping methods, and normalisation is off for a
// plain sum.
void CAlignMethodBox::methodChanged() {
    const luStackMethod method = options().method;
    const bool clipping = method == luStackMethod::sigma || method == luStackMethod::winsor;
    m_kappaLow->setEnabled(clipping);
    m_kappaHigh->setEnabled(clipping);
    m_norm->setEnabled(method != luStackMethod::sum);
    // Frame quality is measured on the matched stars; the sharpest-frame
    // reference belongs to the whole-image alignment.
    const bool stars = m_align->currentIndex() == 0;
    m_reference->setEnabled(!stars);
    m_quality->setEnabled(stars);
    m_keepBest->setEnabled(stars);
    m_maxFwhm->setEnabled(stars);
}

// Builds a fresh value from the controls. The arrays repeat the order of the combo entries: "Sigma
// clipping" is index 3 and gives methods[3], sigma. A new entry needs its place in the array and a
// higher clamp limit.
luStackMethodOptions CAlignMethodBox::options() const {
    static const luStackMethod methods[] = {luStackMethod::sum, luStackMethod::mean,
                                            luStackMethod::median, luStackMethod::sigma,
                                            luStackMethod::winsor};
    static const luStackNorm norms[] = {luStackNorm::none, luStackNorm::add, luStackNorm::mul,
                                        luStackNorm::addscale};
    luStackMethodOptions o;
    // The clamp also turns -1, the index of an empty selection, into the first entry.
    o.method = methods[std::clamp(m_method->currentIndex(), 0, 4)];
    o.norm = norms[std::clamp(m_norm->currentIndex(), 0, 3)];
    o.kappa_low = m_kappaLow->value();
    o.kappa_high = m_kappaHigh->value();
    o.cosmetic = m_cosmetic->isChecked();
    if (m_align->currentIndex() == 1) {
        o.align = luAlignMode::planetary;
        o.reference =
            m_reference->currentIndex() == 1 ? luReferenceChoice::best : luReferenceChoice::first;
        // Leaves quality, keep_best and max_fwhm at the defaults of luStackMethodOptions, whatever
        // the greyed-out controls show. In the star case below it is the reference choice that
        // keeps its default.
        return o;
    }
    o.quality = m_quality->isChecked();
    o.keep_best = m_keepBest->value();
    o.max_fwhm = m_maxFwhm->value();
    return o;
}
