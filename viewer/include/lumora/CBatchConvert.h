#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <map>
#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

/**
 * "Batch convert images": a list of image files of any readable kind,
 * converted into one output format, as colour planes, one RGB image or one
 * grey image, optionally stretched, into the folder of the first row (or a
 * subfolder of it) on a worker thread behind the progress dialog. The
 * de-mosaic choice becomes the process-wide option of the raw reader. Modeless;
 * the document keeps the one instance, which is destroyed when it closes.
 * Nothing is kept in the settings.
 */
class CBatchConvert : public QDialog {
    Q_OBJECT
public:
    enum Column { PathColumn, SizeColumn, TypeColumn };

    explicit CBatchConvert(QWidget* parent = nullptr);
    ~CBatchConvert() override;

    /// The output formats by the name shown, with the extension handed to the engine.
    static const std::map<QString, std::string>& FormatTable();

    /// Adds each readable file that is not listed yet (after emptying the
    /// list when "Auto clear list" is checked).
    void AddFiles(const QStringList& paths);
    /// The trashed file's row goes.
    void RemoveFile(const QString& path);
    void RemoveSelectedRows();
    /// The output folder of row 0 (with the subfolder when it is used), ending in "/".
    QString OutputFolder() const;

    void OnInputFiles();
    void OnConvert();
    void OnOutputFolder();
    void OnClose();

    QTreeWidget* list() const { return m_list; }
    QComboBox* formatCombo() const { return m_format; }
    QComboBox* bayerCombo() const { return m_bayer; }
    QLineEdit* subfolderEdit() const { return m_subfolder; }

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
    QWidget* buildOutputPart();
    QCheckBox* addCheck(const char* text, const char* name, bool checked);
    void addFile(const QString& path);
    void showContextMenu(const QPoint& pos);
    bool listKey(QKeyEvent* event);
    QString rowFolder() const;

    QTreeWidget* m_list = nullptr;
    QCheckBox* m_autoClear = nullptr;
    QCheckBox* m_stretch = nullptr;
    QCheckBox* m_rgbSubfolders = nullptr;
    QComboBox* m_bayer = nullptr;
    QComboBox* m_format = nullptr;
    QButtonGroup* m_colour = nullptr;
    QCheckBox* m_useSubfolder = nullptr;
    QLineEdit* m_subfolder = nullptr;
};
