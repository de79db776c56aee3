#pragma once

#include "lumora/MasterLibrary.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <list>
#include <string>

class CDropList;
class CUpDown;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

/**
 * "Calibrate Images": a list of FITS frames from which the user makes a
 * master bias, dark or flat, or which are calibrated as lights with the
 * masters chosen in three drop-down lists. Masters live in libraries under
 * a root folder (lumora::library); the dialog creates their folders, names
 * new masters from the first frame's binning and date, lists the masters of
 * the active library, and can hand the calibrated frames to the align &
 * stack dialog. Every run goes to a worker thread behind the progress
 * dialog. Modeless; the document keeps the one instance, which is destroyed
 * when it closes. Settings live in the group "Settings".
 */
class CMasterFramesDialog : public QDialog {
    Q_OBJECT
public:
    using Kind = lumora::library::Kind;
    enum Column { PathColumn, ExposureColumn, BinningColumn, ResolutionColumn, ObjectColumn };

    /// The master-list entry that means "no master".
    static constexpr const char* NoneSelected = "<NONE SELECTED>";

    explicit CMasterFramesDialog(QWidget* parent = nullptr);
    ~CMasterFramesDialog() override;

    /// The files chosen in "Input files...": the list is emptied first when
    /// "Auto clear list" is checked; the run buttons follow the list. Returns
    /// the number of rows added.
    int AddFiles(const QStringList& paths);
    /// Files dropped on the dialog: only FITS extensions are taken.
    void AddDroppedFiles(const QStringList& paths);
    void ClearList();
    /// "Remove file(s) from list" of the row menu.
    void RemoveSelectedRows();
    /// Removes the row of `path` (compared without regard to case), if any.
    void RemoveFile(const QString& path);
    void SortByColumn(int column);

    /// Sets the libraries root (a trailing "/" is dropped); an empty text is ignored.
    void SetRoot(const QString& text);
    QString Root() const;
    /// Makes `name` the active library, creating its folders, and refreshes the master lists.
    void MakeActiveLibrary(const QString& name);
    QString ActiveLibrary() const { return m_library; }
    /// Fills the library list from the root's folders, keeping the selection when it is there.
    void RefillLibraries();
    QString KindFolder(Kind kind) const;
    /// The selected master's full path, or its text when it is empty or "<NONE SELECTED>".
    QString MasterPath(Kind kind) const;
    /// Fills a master list from the kind's folder, selecting `select` or else the newest master.
    void RefillMasters(Kind kind, const QString& select);
    void ApplyShowFullPath();
    QString AutoMasterName(Kind kind) const;

    void OnSelectRoot();
    void OnEditLibraries();
    void OnNewLibrary();
    void OnInputFiles();
    void OnMakeMaster(Kind kind);
    void OnRunCalibration();
    /// The dialog's default action: asks whether to run the calibration.
    void OnEnter();
    void OnOutputFolder();
    void OnClose();

    QTreeWidget* list() const { return m_list; }
    QLabel* statusLine() const { return m_status; }
    CDropList* libraryCombo() const { return m_libraries; }
    CDropList* masterCombo(Kind kind) const;
    QLineEdit* rootEdit() const { return m_root; }
    QLineEdit* hotPixelEdit() const { return m_hot; }
    CUpDown* hotPixelUpDown() const { return m_hotUpDown; }
    QLabel* hotPixelLabel() const { return m_hotLabel; }
    QLineEdit* subfolderEdit() const { return m_subfolder; }
    QComboBox* nameStyleCombo() const { return m_nameStyle; }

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
    QWidget* buildLibraryPart();
    QWidget* buildListPart();
    QWidget* buildMakePart();
    QWidget* buildSelectPart();
    QWidget* buildCalibratePart();
    QCheckBox* addCheck(const char* text, const char* name);
    void connectControls();
    void loadSettings();
    void saveSettings();
    /// Reads the hot pixel value; refuses one outside 0 ... 65535, with a
    /// message when `report`.
    bool readControls(bool report = true);
    bool addFile(const QString& path);
    void updateButtons();
    void showContextMenu(const QPoint& pos);
    bool listKey(QKeyEvent* event);
    void openMasterAt(QObject* combo);
    void simpleToggled();
    void hotPixelMoved(int position);
    void libraryChosen(int index);
    /// A master path in the form its list shows it (file name or full path).
    QString masterText(Kind kind, const QString& path) const;
    std::list<std::string> inputList() const;
    /// The folder of row 0, ending in "/", with the subfolder when `withSubfolder`
    /// and it is used; empty without rows.
    QString outputFolder(bool withSubfolder) const;
    bool subfolderUsed() const;
    /// Asks before a new master replaces an existing file; true to go on.
    bool confirmReplace(const QString& path);
    QString chooseMasterName(Kind kind, const QString& automatic);

    QLineEdit* m_root = nullptr;
    CDropList* m_libraries = nullptr;
    QTreeWidget* m_list = nullptr;
    QLabel* m_status = nullptr;
    QCheckBox* m_autoClear = nullptr;
    QLineEdit* m_hot = nullptr;
    CUpDown* m_hotUpDown = nullptr;
    QLabel* m_hotLabel = nullptr;
    QCheckBox* m_simple = nullptr;
    QCheckBox* m_autoName = nullptr;
    QPushButton* m_makeButtons[3] = {};
    QCheckBox* m_showFullPath = nullptr;
    CDropList* m_masters[3] = {};
    QPushButton* m_run = nullptr;
    QCheckBox* m_sendToStack = nullptr;
    QCheckBox* m_useSubfolder = nullptr;
    QLineEdit* m_subfolder = nullptr;
    QComboBox* m_nameStyle = nullptr;
    QString m_library;
    int m_hotValue = 1000;
    int m_sortDirection = 1;
};
