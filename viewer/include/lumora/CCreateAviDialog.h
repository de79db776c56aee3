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
class QTreeWidget;
class QTreeWidgetItem;

/**
 * "Create AVI from FITS sequence": a list of FITS frames written as an
 * uncompressed AVI video on a worker thread behind the progress dialog. Each
 * frame is stretched to 8 bits between fixed levels (the display-stretch
 * bar's) or levels that follow the frame's own black and white values plus
 * two offsets, with a gamma and an optional resampling factor; the stretch can
 * be previewed on the viewer's image. Modeless; the document keeps the one
 * instance, which is destroyed when it closes. Nothing is kept in the settings.
 */
class CCreateAviDialog : public QDialog {
    Q_OBJECT
public:
    enum Column { PathColumn, ExposureColumn, ResolutionColumn, SizeColumn, ObjectColumn };

    explicit CCreateAviDialog(QWidget* parent = nullptr);
    ~CCreateAviDialog() override;

    /// Adds the files not listed yet (after emptying the list when "Auto
    /// clear list" is checked); warns when their sizes differ.
    void AddFiles(const QStringList& paths);
    /// Files dropped on the dialog: only FITS extensions are taken.
    void AddDroppedFiles(const QStringList& paths);
    void RemoveFile(const QString& path);
    void RemoveSelectedRows();
    void SortByColumn(int column);

    /// Reads the controls; false (with the validation message) when a value is refused.
    bool ReadControls();
    /// The options record for the values last read.
    luImageSequence::AviOptions Options() const;
    /// The resample text as a factor greater than 0, or -1 when it is not one.
    static double ResampleFactor(const QString& text);
    /// Ranges and steps of the offset up-downs for the viewer's image.
    void SetupOffsets();

    void OnInputFiles();
    void OnPreview();
    void OnSaveAs();
    void OnShowLast();
    void OnClose();

    QTreeWidget* list() const { return m_list; }
    QComboBox* methodCombo() const { return m_method; }
    QLineEdit* offset1Edit() const { return m_offset1; }
    QLineEdit* offset2Edit() const { return m_offset2; }
    CUpDown* offset1UpDown() const { return m_offset1UpDown; }
    CUpDown* offset2UpDown() const { return m_offset2UpDown; }
    QLineEdit* gammaEdit() const { return m_gamma; }
    QCheckBox* resampleCheck() const { return m_resample; }
    QComboBox* resampleCombo() const { return m_resampleFactor; }
    QLineEdit* fpsEdit() const { return m_fps; }
    QCheckBox* previewCheck() const { return m_preview; }
    QLabel* statusLine() const { return m_status; }

    void reject() override;

signals:
    /// The dialog is about to go; the document forgets it.
    void closing();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    QWidget* buildListPart();
    QWidget* buildOptionsPart();
    QWidget* buildLevelsPart();
    QCheckBox* addCheck(const char* text, const char* name, bool checked);
    bool addFile(const QString& path);
    void fillColumns(QTreeWidgetItem* row, const QString& path);
    void showContextMenu(const QPoint& pos);
    bool listKey(QKeyEvent* event);
    void openRow(QTreeWidgetItem* row, bool header);
    void previewIfChecked();
    void offsetMoved(QLineEdit* edit, int position);
    void methodChanged(int method);
    QStringList inputList() const;

    QTreeWidget* m_list = nullptr;
    QCheckBox* m_autoClear = nullptr;
    QComboBox* m_method = nullptr;
    QLineEdit* m_offset1 = nullptr;
    QLineEdit* m_offset2 = nullptr;
    CUpDown* m_offset1UpDown = nullptr;
    CUpDown* m_offset2UpDown = nullptr;
    QLineEdit* m_gamma = nullptr;
    QCheckBox* m_resample = nullptr;
    QComboBox* m_resampleFactor = nullptr;
    QLineEdit* m_fps = nullptr;
    QCheckBox* m_preview = nullptr;
    QLabel* m_status = nullptr;
    int m_offsetStep = 1;
    int m_sortDirection = 1;
    // The values last read from the controls.
    int m_methodValue = 1;
    int m_offset1Value = 0;
    int m_offset2Value = 5000;
    double m_gammaValue = 0.0;
    int m_fpsValue = 5;
};
