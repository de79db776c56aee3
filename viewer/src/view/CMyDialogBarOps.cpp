/*
 * Sets the bar's levels, scale, resampling and gamma for the current image and passes the last two
 * on to it. Where levels are taken from an image, the scale is fixed first and the controls are
 * moved last, since slider positions depend on m_scale. A successful stretch finishes in
 * ApplyResampleGamma, which reads the edits back, checks the resulting size and redraws. An image
 * without a body gets the levels 0 and 255.
 */
#include "lumora/CMyDialogBar.h"

#include "lumora/CLumoraDoc.h"
#include "lumora/CLumoraView.h"
#include "lumora/CUpDown.h"
#include "lumora/LumoraMessage.h"

#include "lucore/luAutoStretch.h"
#include "lucore/luImageFile.h"

#include <QCheckBox>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace {

luImageFile* current_image() {
    CLumoraDoc* doc = CLumoraDoc::instance();
    return doc ? doc->GetImage() : nullptr;
}

/// The image's bit depth; a negative one (floating-point FITS) counts as 16,
/// and so does 0, which would give a slider scale without end.
int bits_of(luImageFile& image) {
    const int bits = image.bitpix();
    return bits <= 0 ? 16 : bits;
}

/// The bits a signed image's sliders span: its bit depth, or more when an
/// offset (BZERO) takes its values beyond -2^(bits-1) .. 2^(bits-1) - 1.
int signed_span_bits(int bits, luImageBody& body) {
    // Values from -40000 to 100 in a 16-bit image go below -32768, so the span doubles to 32 bits.
    // The bit count passed in must be above 0, as doubling 0 could never end the loop; bits_of
    // sees to that.
    const double lo = body.min_value(), hi = body.max_value();
    while (bits < 32 && (lo < -std::ldexp(1.0, bits - 1) || hi >= std::ldexp(1.0, bits - 1)))
        bits *= 2;
    return bits;
}

} // namespace

/// The sliders span the values of the bit depth: 0 .. 2^bits - 1, or for a
/// signed image -2^(bits-1) .. 2^(bits-1) - 1 with 0 in the middle.
void CMyDialogBar::setScaleFor(luImageFile& image) {
    m_bits = bits_of(image);
    luImageBody* body = image.body();
    m_signed = body && body->imageBufferMonochrome() && body->is_signed();
    const int span = m_signed ? signed_span_bits(m_bits, *body) : m_bits;
    // 1024 slider steps cover the span. With 16 signed bits -32768 comes to -0.008, cut to 0,
    // level 0 lands at 512 and 32767 at 1023.
    m_scale = 1024.0 / (std::pow(2.0, span) - 1.0);
    m_offset = m_signed ? 512.0 : 0.0;
}

// For lo 100, hi 1100 and m 400, black is 400 - 200 = 200 and white is (400 + 1100) / 2 = 750.
std::pair<double, double> CMyDialogBar::StretchLevels(double lo, double hi, double m) {
    // The black level stops at 0, or at the lowest value of a signed image.
    const double black = std::max(std::min(0.0, lo), m - 0.2 * (hi - lo));
    return {black, (m + hi) / 2};
}

void CMyDialogBar::InitForImage() {
    luImageFile* image = current_image();
    if (!image) {
        EnableControls(false);
        RefreshHistogram();
        return;
    }
    m_bits = bits_of(*image);
    EnableControls(true);
    // When locked, the levels, mid-tones and slider scale already in the bar stay, and the new
    // image receives the bar's resampling and gamma. m_gamma is a natural logarithm, so 0 means a
    // gamma of 1.
    if (IsLocked()) {
        image->set_scale(m_resample);
        image->set_gamma(std::exp(m_gamma) + 1);
        image->set_gamma(std::exp(m_gamma));
    } else {
        // The ranges must be widened before a position is set, since QSlider clamps values to its
        // range.
        m_blackSlider->setRange(0, 1024);
        m_whiteSlider->setRange(0, 1024);
        m_blackUpDown->setRange(0, 512);
        m_whiteUpDown->setRange(0, 512);
        setScaleFor(*image);
        luImageBody* body = image->body();
        m_black = body ? body->min_value() : 0.0;
        m_white = body ? body->max_value() : 255.0;
        m_midtones = 0.5;
        setLevelControls();
        m_resample = 1.0;
        m_gamma = 0.0;
        writeGammaResampleEdits();
        LevelsToControls();
    }
    RefreshHistogram();
    Redraw(true);
}

void CMyDialogBar::ApplyResampleGamma() {
    ControlsToLevels();
    luImageFile* image = current_image();
    if (!image) {
        Redraw(false);
        return;
    }
    // A 2000 x 1500 image at factor 1.6 would be 3200 wide and is refused; 1.5 gives 3000 and
    // passes. A refusal leaves the image as it was, though m_resample keeps the typed factor.
    const double w = image->xdim() * m_resample, h = image->ydim() * m_resample;
    if (w > 3072 || h > 3072) {
        lumora::message_box(this, "Too big resulting image, reduce resampling factor");
        return;
    }
    if (!(w >= 10 && h >= 10)) { // also a factor that is not a number
        lumora::message_box(this, "Too small resulting image, increase resampling factor");
        return;
    }
    image->set_scale(m_resample);
    image->set_gamma(std::exp(m_gamma));
    if (CLumoraView* view = CLumoraView::instance())
        view->UpdateScrollSizes();
    RefreshHistogram();
    Redraw(false);
}

void CMyDialogBar::ResetLevels() {
    m_midtones = 0.5;
    if (luImageFile* image = current_image()) {
        m_resample = 1.0;
        m_gamma = 0.0;
        writeGammaResampleEdits();
        image->set_gamma(1.0);
        image->set_scale(1.0);
        setScaleFor(*image);
        luImageBody* body = image->body();
        m_black = body ? body->min_value() : 0.0;
        m_white = body ? body->max_value() : 255.0;
        setLevelControls();
        LevelsToControls();
    }
    RefreshHistogram();
    if (CLumoraView* view = CLumoraView::instance())
        view->RefreshImage();
    Redraw(false);
}

void CMyDialogBar::RobustStretch() {
    luImageFile* image = current_image();
    luStretch s;
    if (!image || !lu_auto_stretch(*image, s))
        return;
    setScaleFor(*image);
    m_black = s.black;
    m_white = s.white;
    // m_midtones has no edit, so it keeps its fraction, while LevelsToControls cuts black and
    // white to whole numbers.
    m_midtones = s.midtones;
    setLevelControls();
    LevelsToControls();
    ApplyResampleGamma();
}

void CMyDialogBar::AutoStretch() {
    m_midtones = 0.5;
    luImageFile* image = current_image();
    luImageBody* body = image ? image->body() : nullptr;
    if (body) {
        setScaleFor(*image);
        const double mean = CLumoraView::instance() ? CLumoraView::instance()->GetMeanLevel() : 0;
        std::tie(m_black, m_white) = StretchLevels(body->min_value(), body->max_value(), mean);
        setLevelControls();
    } else {
        m_black = 0.0;
        m_white = 255.0;
    }
    LevelsToControls();
    ApplyResampleGamma();
}
