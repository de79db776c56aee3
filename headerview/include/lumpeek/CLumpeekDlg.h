#pragma once

#include "lucore/luFolderList.h"
#include "lucore/luImageFile.h"

#include <QDialog>
#include <QString>

#include <memory>
#include <string>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace qtcommon {
class HeaderSummaryPanel;
}

/// The header viewer's one window: the summary and the header pairs of one
/// image, browsing its folder, copying the pairs as text.
class CLumpeekDlg : public QDialog {
    Q_OBJECT

public:
    /// `command_path` is the file named on the command line, or empty.
    explicit CLumpeekDlg(const QString& command_path = {}, QWidget* parent = nullptr);
    ~CLumpeekDlg() override;

    /// Opens `path` as "Open File..." does after its dialog.
    void open_path(const QString& path);
    /// Opens the first of the dropped files and rebuilds the folder list.
    void open_dropped(const QStringList& paths);
    void browse(bool forward);
    void copy_all();
    void copy_selection();
    void open_folder();
    void view_image();

    QTreeWidget* list() const { return m_list; }
    qtcommon::HeaderSummaryPanel* summary() const { return m_summary; }
    QString size_text() const;
    QString exposure_text() const;
    QString time_text() const;
    QString bits_text() const;
    const luFolderList& folder_list() const { return m_folder; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void build_controls();
    void choose_file();
    /// Current path := `path`; the old image is deleted and `path` opened.
    void replace_image(const std::string& path);
    void rebuild_folder_list();
    void show_current_folder();
    void refresh();
    void show_context_menu(const QPoint& pos);
    /// Widens the window when the summary needs more room.
    void fit_width();

    std::unique_ptr<luImageFile> m_image;
    std::string m_current_path;
    luFolderList m_folder;
    QWidget* m_top = nullptr;
    qtcommon::HeaderSummaryPanel* m_summary = nullptr;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_view = nullptr;
    QPushButton* m_prev = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_dir = nullptr;
};

/// The clipboard texts of the list: every row ("key\tvalue\r\n" each), or
/// the selection rule of "&Copy" (one row: its value; more: from the first
/// selected row to the end, rows joined by "\r\n").
QString lumpeek_all_rows_text(const QTreeWidget& list);
QString lumpeek_selection_text(const QTreeWidget& list);
