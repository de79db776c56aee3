#pragma once

#include <QWidget>

class CHistogramStrip;
class CLumoraDoc;
class CUpDown;
class luImageFile;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QSlider;

/**
 * The display-stretch bar above the view: black and white levels (edit,
 * up-down, slider), "Stretch", "Lock", gamma and resample (edit, up-down),
 * "Reset", "Apply", zoom and browsing buttons, and under the sliders the
 * optional histogram strip. The main frame creates the
 * single bar; others reach it through instance().
 */
class CMyDialogBar : public QWidget {
    Q_OBJECT
public:
    explicit CMyDialogBar(QWidget* parent = nullptr);
    ~CMyDialogBar() override;
    static CMyDialogBar* instance();

    double GetBlackLevel() const { return m_black; }
    double GetWhiteLevel() const { return m_white; }
    /// Midtones balance between the levels (0.5: linear); set by "Auto stretch".
    double GetMidtones() const { return m_midtones; }
    double GetGamma() const { return m_gamma; }
    double GetResample() const { return m_resample; }
    /// The bit depth the bar was last set up for (0 before the first image).
    int bits() const { return m_bits; }
    /// Sets the levels; LevelsToControls() shows them.
    void SetLevels(double black, double white) {
        m_black = black;
        m_white = white;
    }

    /// Follows the document's notifications (new image, "Stretch").
    void SetDocument(CLumoraDoc* doc);
    void InitControls();
    void InitForImage();
    void ControlsToLevels();
    void LevelsToControls();
    void ApplyResampleGamma();
    void ResetLevels();
    void AutoStretch();
    /// "Auto stretch": black at the median less 2.8 normalised MADs, white at the
    /// highest value, midtones putting the sky background at a quarter.
    void RobustStretch();
    bool IsLocked() const;
    /// Shows or hides the histogram strip under the level sliders.
    void ShowHistogram(bool show);
    bool IsHistogramShown() const;
    /// Counts the shown image's values again for the strip (when it is shown).
    void RefreshHistogram();
    void EnableControls(bool enable);
    void Redraw(bool erase);

    /// The levels "Stretch" chooses for a body range lo..hi and a mean level m.
    static std::pair<double, double> StretchLevels(double lo, double hi, double m);

    QPushButton* stretchButton() const { return m_stretch; }
    QPushButton* autoStretchButton() const { return m_autoStretch; }
    QPushButton* resetButton() const { return m_reset; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* zoomInButton() const { return m_zoomIn; }
    QPushButton* zoomOutButton() const { return m_zoomOut; }
    QPushButton* prevButton() const { return m_prev; }
    QPushButton* nextButton() const { return m_next; }
    QPushButton* dirButton() const { return m_dir; }
    QPushButton* trashButton() const { return m_trash; }
    QLineEdit* gammaEdit() const { return m_gammaEdit; }
    QLineEdit* resampleEdit() const { return m_resampleEdit; }
    CHistogramStrip* histogramStrip() const { return m_histogram; }

private:
    void buildControls();
    QPushButton* makeButton(const char* text, const char* name);
    /// Writes an edit; like the original control it reports a change even
    /// when the text stays the same.
    void writeEdit(QLineEdit* edit, const QString& text);
    void writeGammaResampleEdits();
    void setLevelControls();
    int sliderPosition(double level) const;
    int upDownPosition(double level) const;
    void setScaleFor(luImageFile& image);
    void levelEditChanged();
    void sliderReleased(QSlider* slider, double& level);
    void levelUpDownMoved(int p, QLineEdit* edit, QSlider* slider);

    int m_bits = 0;
    bool m_signed = false;
    double m_resample = 1.0;
    double m_gamma = 0.0;
    double m_black = 0.0;
    double m_white = 255.0;
    double m_midtones = 0.5;
    double m_scale = 1.0;
    double m_offset = 0.0;

    QLineEdit* m_blackEdit = nullptr;
    CUpDown* m_blackUpDown = nullptr;
    QSlider* m_blackSlider = nullptr;
    QLineEdit* m_whiteEdit = nullptr;
    CUpDown* m_whiteUpDown = nullptr;
    QSlider* m_whiteSlider = nullptr;
    QPushButton* m_stretch = nullptr;
    QPushButton* m_autoStretch = nullptr;
    QCheckBox* m_lock = nullptr;
    QLineEdit* m_gammaEdit = nullptr;
    CUpDown* m_gammaUpDown = nullptr;
    QLineEdit* m_resampleEdit = nullptr;
    CUpDown* m_resampleUpDown = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_zoomIn = nullptr;
    QPushButton* m_zoomOut = nullptr;
    QPushButton* m_prev = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_dir = nullptr;
    QPushButton* m_trash = nullptr;
    CHistogramStrip* m_histogram = nullptr;
};
