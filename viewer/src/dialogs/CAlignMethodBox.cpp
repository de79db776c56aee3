#include "lumora/CAlignMethodBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>

#include <algorithm>

namespace {

QDoubleSpinBox* kappa_box(QWidget* parent, const char* name) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(name);
    box->setRange(0.1, 20.0);
    box->setSingleStep(0.1);
    box->setDecimals(1);
    box->setValue(3.0);
    return box;
}

} // namespace

CAlignMethodBox::CAlignMethodBox(QWidget* parent) : QGroupBox("Method", parent) {
    setObjectName("methodBox");
    auto* form = new QFormLayout(this);
    m_method = new QComboBox(this);
    m_method->setObjectName("methodCombo");
    m_method->addItems({"Sum", "Mean", "Median", "Sigma clipping", "Winsorized sigma clipping"});
    m_kappaLow = kappa_box(this, "kappaLowSpin");
    m_kappaHigh = kappa_box(this, "kappaHighSpin");
    m_norm = new QComboBox(this);
    m_norm->setObjectName("normCombo");
    m_norm->addItems({"None", "Additive", "Multiplicative", "Additive + scale"});
    m_cosmetic = new QCheckBox("Remove hot pixels for detection", this);
    m_cosmetic->setObjectName("cosmeticCheck");
    m_cosmetic->setChecked(true);
    form->addRow("Combine", m_method);
    form->addRow("Kappa low", m_kappaLow);
    form->addRow("Kappa high", m_kappaHigh);
    form->addRow("Normalise", m_norm);
    form->addRow(m_cosmetic);
    connect(m_method, &QComboBox::currentIndexChanged, this, &CAlignMethodBox::methodChanged);
    methodChanged();
}

void CAlignMethodBox::methodChanged() {
    const luStackMethod method = options().method;
    const bool clipping = method == luStackMethod::sigma || method == luStackMethod::winsor;
    m_kappaLow->setEnabled(clipping);
    m_kappaHigh->setEnabled(clipping);
    m_norm->setEnabled(method != luStackMethod::sum);
}

luStackMethodOptions CAlignMethodBox::options() const {
    static const luStackMethod methods[] = {luStackMethod::sum, luStackMethod::mean,
                                            luStackMethod::median, luStackMethod::sigma,
                                            luStackMethod::winsor};
    static const luStackNorm norms[] = {luStackNorm::none, luStackNorm::add, luStackNorm::mul,
                                        luStackNorm::addscale};
    luStackMethodOptions o;
    o.method = methods[std::clamp(m_method->currentIndex(), 0, 4)];
    o.norm = norms[std::clamp(m_norm->currentIndex(), 0, 3)];
    o.kappa_low = m_kappaLow->value();
    o.kappa_high = m_kappaHigh->value();
    o.cosmetic = m_cosmetic->isChecked();
    return o;
}
