#pragma once

#include <QString>

class QFileDialog;
class QLabel;
class QWidget;

/**
 * The folder-browse dialog: a title, flags, a status line that subclasses
 * may set while the dialog is shown, and the chosen folder afterwards.
 */
class CBrowseForFolder {
public:
    /// Flag of SetFlags(): only file-system folders (always the case here).
    static constexpr unsigned ReturnOnlyFileSystemDirs = 1;
    /// Flag of SetFlags(): show a status line under the folder list.
    static constexpr unsigned StatusText = 4;

    explicit CBrowseForFolder(QWidget* owner = nullptr, const QString& title = {});
    virtual ~CBrowseForFolder();
    CBrowseForFolder(const CBrowseForFolder&) = delete;
    CBrowseForFolder& operator=(const CBrowseForFolder&) = delete;

    void SetOwner(QWidget* owner);
    void SetTitle(const QString& title);
    void SetFlags(unsigned flags);
    /// Shows the dialog modally; true when a folder was chosen.
    bool BrowseForFolder();
    QString GetFolderPath() const { return m_path; }
    /// While shown: selects the folder `path`.
    void SetSelection(const QString& path);
    /// While shown: the text of the status line.
    void SetStatus(const QString& text);
    /// The dialog while it is shown, else null (for tests).
    QFileDialog* shownDialog() const { return m_shown; }

protected:
    virtual void OnInitialized() {}
    virtual void OnSelChanged(const QString&) {}

private:
    QWidget* m_owner;
    QString m_title;
    unsigned m_flags = 0;
    QString m_path;
    QFileDialog* m_shown = nullptr;
    QLabel* m_status = nullptr;
};

/// The folder dialog that opens on a given folder and shows the selected path.
class CFolderDialog : public CBrowseForFolder {
public:
    explicit CFolderDialog(QWidget* owner = nullptr, const QString& title = {})
        : CBrowseForFolder(owner, title) {}
    void SetInitialFolder(const QString& path) { m_initialFolder = path; }

protected:
    void OnInitialized() override;
    void OnSelChanged(const QString& path) override;

private:
    QString m_initialFolder;
};
