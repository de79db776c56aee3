#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

class CLumoraDoc;
class CMainFrame;

/**
 * The application object: the recent-file list (8 entries, in the settings
 * group "Recent File List"), start-up, help and the About box. It owns the
 * single document and main frame. Create one after the QApplication and call
 * InitInstance().
 */
class CLumoraApp : public QObject {
    Q_OBJECT
public:
    static constexpr int recent_size = 8;

    CLumoraApp();
    ~CLumoraApp() override;
    static CLumoraApp* instance();

    /// Start-up: document, frame and view; opens `file` when it is not empty
    /// (false when it cannot be read at all: the program ends); shows the frame.
    bool InitInstance(const QString& file = {});

    /// Entry 1 to 8; empty beyond the list.
    QString GetRecentFile(int index) const;
    QStringList GetRecentFiles() const { return m_recent; }
    /// Adds `path` at the top unless an equal entry exists (which keeps its place).
    void AddRecentFileIfAbsent(const QString& path);
    /// Removes the first entry equal to `path`.
    void RemoveRecentFile(const QString& path);

    /// Opens the manual "Lumkit.pdf" beside the program, or says where it looked.
    void OnHelpTopics();
    void OnAppAbout();

    CLumoraDoc* document() const { return m_doc.get(); }
    CMainFrame* frame() const { return m_frame.get(); }

signals:
    void recentFilesChanged();

private:
    void loadRecentFiles();
    void saveRecentFiles();

    QStringList m_recent;
    std::unique_ptr<CLumoraDoc> m_doc;
    std::unique_ptr<CMainFrame> m_frame;
};
