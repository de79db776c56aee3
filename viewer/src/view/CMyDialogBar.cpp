/*
 * Builds the strip of black, white, gamma and resample controls and keeps them in step with the
 * numeric levels. The texts of the four edits are the master copy: when a level edit changes, all
 * four numbers are read back from the texts and the view is redrawn. Sliders and up-downs
 * therefore take effect by writing an edit. Code that sets levels must write the gamma and
 * resample texts first and then call LevelsToControls, or the read-back replaces its values with
 * old text. A slider position is level * m_scale + m_offset, and an up-down position is half of
 * that.
 */
#include "lumora/CMyDialogBar.h"

#include "lumora/CHistogramStrip.h"
#include "lumora/CLumoraDoc.h"
#include "lumora/CLumoraView.h"
#include "lumora/CUpDown.h"
#include "lumora/LumoraText.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

CMyDialogBar* g_bar = nullptr;

QLineEdit* make_edit(QWidget* parent, const char* name, int width) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setFixedWidth(width);
    return edit;
}

CUpDown* make_up_down(QWidget* parent, const char* name) {
    auto* upDown = new CUpDown(parent);
    upDown->setObjectName(name);
    return upDown;
}

QSlider* make_slider(QWidget* parent, const char* name) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(name);
    slider->setRange(0, 255);
    slider->setMinimumWidth(110);
    return slider;
}

/// trunc(v) as an int; values beyond the int range (a level typed as 1e300) are clamped.
int to_int(double v) {
    // The negated test also catches NaN, which ends up as the lowest int instead of reaching an
    // undefined cast.
    if (!(v > -2147483648.0))
        return std::numeric_limits<int>::min();
    return v < 2147483647.0 ? static_cast<int>(v) : std::numeric_limits<int>::max();
}

/// "%u" of a level truncated toward zero; a negative level shows as 0 unless
/// the image is signed.
QString level_text(double level, bool is_signed) {
    // -5.7 is shown as "-5" for a signed image and as "0" for an unsigned one. NaN also gives "0",
    // because it fails the t > 0 test.
    const double t = std::trunc(level);
    if (is_signed && t < 0)
        return t > -1e18 ? lumora::format_text("%lld", static_cast<long long>(t))
                         : lumora::format_text("%.0f", t);
    if (!(t > 0))
        return "0";
    return t < 1e19 ? lumora::format_text("%llu", static_cast<unsigned long long>(t))
                    : lumora::format_text("%.0f", t);
}

} // namespace

CMyDialogBar::CMyDialogBar(QWidget* parent) : QWidget(parent) {
    setObjectName("displayStretchBar");
    buildControls();
    g_bar = this;
}

CMyDialogBar::~CMyDialogBar() {
    // A newer bar may already have taken g_bar, and it must stay registered.
    if (g_bar == this)
        g_bar = nullptr;
}

void CMyDialogBar::SetDocument(CLumoraDoc* doc) {
    connect(doc, &CLumoraDoc::imageChanged, this, &CMyDialogBar::InitForImage);
    connect(doc, &CLumoraDoc::stretchRequested, this, &CMyDialogBar::AutoStretch);
    // A closed image leaves the strip empty.
    connect(doc, &CLumoraDoc::viewRefreshRequested, this, [this, doc] {
        if (!doc->GetImage())
            RefreshHistogram();
    });
}

CMyDialogBar* CMyDialogBar::instance() {
    return g_bar;
}

QPushButton* CMyDialogBar::makeButton(const char* text, const char* name) {
    auto* button = new QPushButton(QString::fromUtf8(text), this);
    button->setObjectName(name);
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void CMyDialogBar::buildControls() {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    m_blackEdit = make_edit(this, "blackEdit", 70);
    m_blackUpDown = make_up_down(this, "blackUpDown");
    m_blackSlider = make_slider(this, "blackSlider");
    m_whiteEdit = make_edit(this, "whiteEdit", 70);
    m_whiteUpDown = make_up_down(this, "whiteUpDown");
    m_whiteSlider = make_slider(this, "whiteSlider");
    m_stretch = makeButton("Stretch", "stretchButton");
    m_autoStretch = makeButton("Auto stretch", "autoStretchButton");
    m_lock = new QCheckBox("Lock", this);
    m_lock->setObjectName("lockCheck");
    m_lock->setFocusPolicy(Qt::NoFocus);
    m_gammaEdit = make_edit(this, "gammaEdit", 44);
    m_gammaUpDown = make_up_down(this, "gammaUpDown");
    m_resampleEdit = make_edit(this, "resampleEdit", 44);
    m_resampleUpDown = make_up_down(this, "resampleUpDown");
    m_reset = makeButton("Reset", "resetButton");
    m_apply = makeButton("Apply", "applyButton");
    m_zoomIn = makeButton("Z in", "zoomInButton");
    m_zoomOut = makeButton("Z out", "zoomOutButton");
    m_prev = makeButton("Prev.", "prevButton");
    m_next = makeButton("Next", "nextButton");
    m_dir = makeButton("Dir ...", "dirButton");
    m_trash = makeButton("Trash It", "trashButton");

    // Both rows need the same number of entries, because the position in the list is the grid
    // column. The blank label holds the place under "Auto stretch".
    const QList<QList<QWidget*>> rows = {
        {new QLabel("Black", this), m_blackEdit, m_blackUpDown, m_blackSlider, m_stretch,
         m_autoStretch, new QLabel("Gamma", this), m_gammaEdit, m_gammaUpDown, m_reset, m_zoomIn,
         m_prev, m_dir},
        {new QLabel("White", this), m_whiteEdit, m_whiteUpDown, m_whiteSlider, m_lock,
         new QLabel(this), new QLabel("Resample", this), m_resampleEdit, m_resampleUpDown, m_apply,
         m_zoomOut, m_next, m_trash}};
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            grid->addWidget(rows[r][c], r, c);
    grid->setColumnStretch(rows[0].size(), 1);
    m_histogram = new CHistogramStrip(this);
    m_histogram->setVisible(false);
    grid->addWidget(m_histogram, 2, 1, 1, 5);

    connect(m_blackEdit, &QLineEdit::textChanged, this, &CMyDialogBar::levelEditChanged);
    connect(m_whiteEdit, &QLineEdit::textChanged, this, &CMyDialogBar::levelEditChanged);
    connect(m_blackSlider, &QSlider::sliderReleased, this,
            [this] { sliderReleased(m_blackSlider, m_black); });
    connect(m_whiteSlider, &QSlider::sliderReleased, this,
            [this] { sliderReleased(m_whiteSlider, m_white); });
    // A click beside the handle moves the slider by a page without a drag.
    connect(m_blackSlider, &QSlider::actionTriggered, this, [this](int action) {
        // actionTriggered is emitted before the slider's value is updated, so the work is queued
        // and reads the new value afterwards. Drags are left out, as sliderReleased handles them
        // once at the end.
        if (action != QAbstractSlider::SliderMove)
            QMetaObject::invokeMethod(
                this, [this] { sliderReleased(m_blackSlider, m_black); }, Qt::QueuedConnection);
    });
    connect(m_whiteSlider, &QSlider::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderMove)
            QMetaObject::invokeMethod(
                this, [this] { sliderReleased(m_whiteSlider, m_white); }, Qt::QueuedConnection);
    });
    connect(m_blackUpDown, &CUpDown::moved, this,
            [this](int p) { levelUpDownMoved(p, m_blackEdit, m_blackSlider); });
    connect(m_whiteUpDown, &CUpDown::moved, this,
            [this](int p) { levelUpDownMoved(p, m_whiteEdit, m_whiteSlider); });
    // Position 50 is gamma 0.0 and position 62 is 1.2. Just the text changes here; m_gamma follows
    // when ControlsToLevels next runs.
    connect(m_gammaUpDown, &CUpDown::moved, this,
            [this](int p) { m_gammaEdit->setText(lumora::format_text("%3.1f", (p - 50) * 0.1)); });
    connect(m_resampleUpDown, &CUpDown::moved, this,
            [this](int p) { m_resampleEdit->setText(lumora::format_text("%3.1f", p * 0.1)); });
}

void CMyDialogBar::writeEdit(QLineEdit* edit, const QString& text) {
    // QLineEdit emits no textChanged when the text stays the same, so levelEditChanged is called
    // by hand. A level edit thus ends in a read-back either way, which also cuts the stored level
    // to the number shown.
    if (edit->text() == text && (edit == m_blackEdit || edit == m_whiteEdit))
        levelEditChanged();
    else
        edit->setText(text);
}

void CMyDialogBar::writeGammaResampleEdits() {
    m_gammaEdit->setText(lumora::gcvt_text(m_gamma, 4));
    m_resampleEdit->setText(lumora::gcvt_text(m_resample, 4));
}

// With 16 unsigned bits m_scale is 1024 / 65535, so level 32768 gives 512.008 and position 512.
int CMyDialogBar::sliderPosition(double level) const {
    return to_int(level * m_scale + m_offset);
}

int CMyDialogBar::upDownPosition(double level) const {
    const auto p = static_cast<unsigned>(to_int((level * m_scale + m_offset) * 0.5));
    return static_cast<int>(p % 65536u);
}

void CMyDialogBar::setLevelControls() {
    m_blackSlider->setValue(sliderPosition(m_black));
    m_whiteSlider->setValue(sliderPosition(m_white));
    m_blackUpDown->setPosition(upDownPosition(m_black));
    m_whiteUpDown->setPosition(upDownPosition(m_white));
}

void CMyDialogBar::InitControls() {
    m_blackSlider->setRange(0, 255);
    m_whiteSlider->setRange(0, 255);
    m_gammaUpDown->setRange(0, 100);
    m_resampleUpDown->setRange(0, 100);
    writeGammaResampleEdits();
    LevelsToControls();
    Redraw(true);
}

void CMyDialogBar::LevelsToControls() {
    // Writing the black edit runs ControlsToLevels, which overwrites m_white with whatever the
    // white edit still shows, so the wanted value is saved first. Black 200 and white 750, set
    // over an old white of 900, would otherwise come out as 200 and 900.
    const double white = m_white;
    writeEdit(m_blackEdit, level_text(m_black, m_signed));
    m_blackSlider->setValue(sliderPosition(m_black));
    m_blackUpDown->setPosition(upDownPosition(m_black));
    writeEdit(m_whiteEdit, level_text(white, m_signed));
    m_whiteSlider->setValue(sliderPosition(white));
    m_whiteUpDown->setPosition(upDownPosition(white));
    m_gammaUpDown->setPosition(to_int(m_gamma * 10 + 50));
    m_gammaEdit->setText(lumora::gcvt_text(m_gamma, 4));
    m_resampleUpDown->setPosition(to_int(m_resample * 10));
    m_resampleEdit->setText(lumora::gcvt_text(m_resample, 4));
}

void CMyDialogBar::ControlsToLevels() {
    // atof reads as far as it can: an empty text gives 0 and "12x" gives 12, so a half-typed
    // number already counts as a level while the user is typing.
    m_black = std::atof(m_blackEdit->text().toUtf8().constData());
    m_white = std::atof(m_whiteEdit->text().toUtf8().constData());
    m_resample = std::atof(m_resampleEdit->text().toUtf8().constData());
    m_gamma = std::atof(m_gammaEdit->text().toUtf8().constData());
}

// Qt repaints the whole widget with its background on every update, so the
// erase flag of the design changes nothing here.
void CMyDialogBar::Redraw(bool) {
    if (CLumoraView* view = CLumoraView::instance())
        view->viewport()->update();
    m_histogram->SetLevels(m_black, m_white);
    update();
}

void CMyDialogBar::ShowHistogram(bool show) {
    // Visibility comes first, because RefreshHistogram gives the strip an image only while it is
    // shown.
    m_histogram->setVisible(show);
    RefreshHistogram();
    layout()->activate();
    updateGeometry();
}

bool CMyDialogBar::IsHistogramShown() const {
    // isHidden reports the strip's own flag; isVisible would also be false while a parent window
    // is not yet shown.
    return !m_histogram->isHidden();
}

void CMyDialogBar::RefreshHistogram() {
    CLumoraDoc* doc = CLumoraDoc::instance();
    m_histogram->SetImage(IsHistogramShown() && doc ? doc->GetImage() : nullptr);
    m_histogram->SetLevels(m_black, m_white);
}

bool CMyDialogBar::IsLocked() const {
    return m_lock->isChecked();
}

// The gamma and resample controls and the Reset button are not in the list, so they keep their
// state whether or not there is an image.
void CMyDialogBar::EnableControls(bool enable) {
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_blackEdit, m_whiteEdit, m_blackSlider, m_whiteSlider, m_blackUpDown, m_whiteUpDown,
             m_stretch, m_autoStretch, m_apply, m_zoomIn, m_zoomOut, m_prev, m_next, m_dir, m_trash,
             m_lock})
        w->setEnabled(enable);
}

void CMyDialogBar::levelEditChanged() {
    ControlsToLevels();
    Redraw(false);
}

void CMyDialogBar::sliderReleased(QSlider* slider, double& level) {
    // Inverse of sliderPosition: on an unsigned 16-bit image position 512 gives 32767.5, which the
    // edit then shows, and the read-back stores, as 32767. The reference is m_black or m_white
    // itself.
    level = (slider->value() - m_offset) / m_scale;
    LevelsToControls();
    Redraw(false);
}

void CMyDialogBar::levelUpDownMoved(int p, QLineEdit* edit, QSlider* slider) {
    // One up-down step is two slider steps, so on an unsigned 16-bit image p = 100 is slider
    // position 200 and level 12799.8, written as 12799. The level is stored through the edit's
    // read-back.
    const double level = (p * 2 - m_offset) / m_scale;
    writeEdit(edit, level_text(level, m_signed));
    slider->setValue(sliderPosition(level));
}
