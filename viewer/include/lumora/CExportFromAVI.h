#pragma once

#include "lucore/luImageSequence.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class CUpDown;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

/**
 * "Export from AVI": every frame of an AVI video written as a 16-bit FITS
 * file on a worker thread behind the progress dialog, with a choice of
 * channel, stretch, gamma, file name prefix and a recorded exposure time.
 * Modeless; it lives from the first menu command until the program ends, and
 * "Close" only hides it with its values kept.
 */
class CExportFromAVI : public QDialog {
    Q_OBJECT
public:
    explicit CExportFromAVI(QWidget* parent = nullptr);
    ~CExportFromAVI() override;

    /// Takes `path` as the video, its base name as the prefix, and reads its information.
    void SetAviPath(const QString& path);
    /// Files dropped on the dialog: the first ".avi" is taken.
    void AddDroppedFiles(const QStringList& paths);
    /// Reads the frame count and size of the video into the information line.
    void ReadAviInformation();
    /// Reads the controls; false (with the validation message) when a value is refused.
    bool ReadControls();
    /// The output folder for the video, with the subfolder when it is used, ending in "/".
    QString OutputFolder() const;
    /// The options record for the values last read.
    luImageSequence::AviExportOptions Options() const;
    /// The frame count of the video last read, -1 when none.
    int FrameCount() const { return m_frames; }

    void OnChooseAvi();
    void OnExport();
    void OnOutputFolder();

    QLineEdit* pathEdit() const { return m_path; }
    QLabel* informationLine() const { return m_info; }
    QComboBox* channelCombo() const { return m_channel; }
    QCheckBox* stretchCheck() const { return m_stretch; }
    QLineEdit* gammaEdit() const { return m_gamma; }
    CUpDown* gammaUpDown() const { return m_gammaUpDown; }
    QLabel* gammaFactor() const { return m_factor; }
    QLineEdit* prefixEdit() const { return m_prefix; }
    QCheckBox* subfolderCheck() const { return m_useSubfolder; }
    QLineEdit* subfolderEdit() const { return m_subfolder; }
    QCheckBox* exposureCheck() const { return m_saveExposure; }
    QLineEdit* exposureEdit() const { return m_exposure; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    QWidget* buildReadPart();
    QWidget* buildWritePart();
    void gammaMoved(int position);
    void gammaTextChanged(const QString& text);

    QLineEdit* m_path = nullptr;
    QLabel* m_info = nullptr;
    QComboBox* m_channel = nullptr;
    QCheckBox* m_stretch = nullptr;
    QLineEdit* m_gamma = nullptr;
    CUpDown* m_gammaUpDown = nullptr;
    QLabel* m_factor = nullptr;
    QLineEdit* m_prefix = nullptr;
    QCheckBox* m_useSubfolder = nullptr;
    QLineEdit* m_subfolder = nullptr;
    QCheckBox* m_saveExposure = nullptr;
    QLineEdit* m_exposure = nullptr;
    int m_frames = -1;
    // The values last read from the controls.
    double m_gammaValue = 0.0;
    double m_exposureValue = 0.0;
};
