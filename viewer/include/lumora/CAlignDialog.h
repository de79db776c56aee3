#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <list>
#include <string>

class CAlignMethodBox;
class CUpDown;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTreeWidget;
class QTreeWidgetItem;

/**
 * "Align & stack images (Deep Sky)": a list of light frames with one
 * reference, the transform allowed, the pixel tolerance of matching, the
 * star-detection threshold, what is written and in which format; "Run
 * alignment" stacks on a worker thread behind the progress dialog and marks
 * each row aligned or rejected. "Check Stars" tries the detection on the
 * viewer's image. Modeless; the document keeps the one instance, which is
 * destroyed when it closes. Settings are read on opening and written on
 * closing, in the group "Settings".
 */
class CAlignDialog : public QDialog {
    Q_OBJECT
public:
    enum Column {
        RefColumn,
        PathColumn,
        ExposureColumn,
        BinningColumn,
        ResolutionColumn,
        ObjectColumn
    };

    explicit CAlignDialog(QWidget* parent = nullptr);
    ~CAlignDialog() override;

    /// Adds the files (after emptying the list when "Auto clear list" is
    /// checked) and makes row 0 the reference.
    void AddFiles(const QStringList& paths);
    /// The calibration dialog's hand-over: as AddFiles, then a repaint.
    void AddCalibratedFiles(const std::list<std::string>& paths);
    /// Files dropped on the dialog: only image extensions are taken.
    void AddDroppedFiles(const QStringList& paths);
    void SetReference(int row);
    void RemoveSelectedRows();
    void SortByColumn(int column);
    /// Sets the pixel tolerance, clamped to 0 ... 1000.
    void SetPixelTolerance(double value);
    /// Checks the tolerance text; `reformat` sets it again (after leaving the edit).
    bool CheckPixelTolerance(bool reformat);
    void ApplyThreshold();

    void OnInputFiles();
    void OnCheckStars();
    void OnClearStars();
    void OnRun();
    void OnViewLog();
    void OnOutputFolder();
    void OnClose();

    QTreeWidget* list() const { return m_list; }
    QLabel* statusLine() const { return m_status; }
    QLabel* starCount() const { return m_starCount; }
    QLineEdit* pixelToleranceEdit() const { return m_tolerance; }
    CUpDown* pixelToleranceUpDown() const { return m_toleranceUpDown; }
    QSlider* thresholdSlider() const { return m_threshold; }
    QComboBox* formatCombo() const { return m_format; }
    CAlignMethodBox* methodBox() const { return m_methodBox; }
    QLineEdit* subfolderEdit() const { return m_subfolder; }
    /// The reference row, or -1.
    int ReferenceRow() const;
    /// The state overlay of a row (CSystemImageList::Overlay).
    int RowOverlay(int row) const;
    QString LogFilePath() const { return m_logFile; }

    void reject() override;

signals:
    /// "Close": the dialog is about to go; the document forgets it.
    void closing();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    QWidget* buildListPart();
    QWidget* buildStarsPart();
    QWidget* buildAlignPart();
    QWidget* buildOutputPart();
    QCheckBox* addCheck(const char* text, const char* name);
    void loadSettings();
    void saveSettings();
    void addFile(const QString& path);
    void setOverlay(QTreeWidgetItem* row, int overlay);
    void clearList();
    void showContextMenu(const QPoint& pos);
    void toleranceMoved(int position);
    double toleranceValue() const;
    /// Input paths in display order with the reference first.
    std::list<std::string> inputList() const;
    /// The output folder of row 0, with the subfolder when it is used; empty without rows.
    QString outputFolder() const;
    bool subfolderUsed() const;
    void installEngineOptions();
    void markResults(const std::list<std::pair<std::string, bool>>& results);
    void showStacked(const QString& stacked, int state);

    QTreeWidget* m_list = nullptr;
    QLabel* m_status = nullptr;
    QCheckBox* m_autoClear = nullptr;
    QLabel* m_starCount = nullptr;
    QCheckBox* m_stretchView = nullptr;
    QSlider* m_threshold = nullptr;
    QCheckBox* m_translate = nullptr;
    QCheckBox* m_rotate = nullptr;
    QCheckBox* m_scale = nullptr;
    QLineEdit* m_tolerance = nullptr;
    CUpDown* m_toleranceUpDown = nullptr;
    QCheckBox* m_writeLog = nullptr;
    QCheckBox* m_viewStacked = nullptr;
    QCheckBox* m_resample = nullptr;
    QCheckBox* m_saveAligned = nullptr;
    QCheckBox* m_saveStacked = nullptr;
    QCheckBox* m_normalise = nullptr;
    QComboBox* m_format = nullptr;
    CAlignMethodBox* m_methodBox = nullptr;
    QCheckBox* m_useSubfolder = nullptr;
    QLineEdit* m_subfolder = nullptr;
    QString m_logFile;
    int m_sortDirection = 1;
};
