#pragma once

#include "lumora/CNotifyDirCheck.h"
#include "lumora/mtMutex.h"

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

/**
 * The modeless "Watch Folder" dialog: a folder, "..." to browse for it,
 * "Start" and "Stop". While it watches, every new or changed image file of
 * the folder tree is opened in the viewer as it lands, and the caption names
 * the last change. The watcher thread hands the path over under the dialog's
 * mutex and nudges the dialog; the 500 ms timer takes it as well. Files are
 * opened only on the user-interface thread. The frame opens the single
 * dialog through ShowDialog(); others reach it through instance().
 */
class CWatchDirDialog : public QDialog {
    Q_OBJECT
public:
    explicit CWatchDirDialog(QWidget* parent = nullptr);
    ~CWatchDirDialog() override;
    static CWatchDirDialog* instance();
    /// Shows the open dialog, or creates one with `parent` (the view) and shows it.
    static CWatchDirDialog* ShowDialog(QWidget* parent);

    QLineEdit* folderEdit() const { return m_folderEdit; }
    QPushButton* browseButton() const { return m_browse; }
    QPushButton* startButton() const { return m_start; }
    QPushButton* stopButton() const { return m_stop; }
    bool IsWatching() const { return m_timerId != 0; }
    const CNotifyDirCheck& watcher() const { return m_watcher; }

    void OnBrowse();
    void OnStart();
    void OnStop();
    /// Applies the last change's caption and opens the path handed over, if any.
    void OnTimer();

signals:
    /// After each attempt to show a file that arrived: its path and whether it opened.
    void fileShown(const QString& path, bool opened);

protected:
    /// Escape and the close box: "Stop", then the dialog goes.
    void reject() override;
    void timerEvent(QTimerEvent* event) override;

private:
    static int ChangeCallback(CFileInformation entry, int kind, void* dialog);
    /// From the watcher thread: the caption and (unless null) the path to open.
    void HandOver(const QString& caption, const QString* path);
    void ShowFile(const QString& path);
    void createControls();

    QString m_pendingPath;
    QString m_pendingCaption;
    bool m_nudged = false;
    /// Guards the three fields above.
    mtMutex m_mutex;
    /// Declared after the mutex: its thread has ended before the mutex goes.
    CNotifyDirCheck m_watcher;
    int m_timerId = 0;
    QLineEdit* m_folderEdit = nullptr;
    QPushButton* m_browse = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
};
