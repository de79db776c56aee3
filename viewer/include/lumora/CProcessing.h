#pragma once

#include "lumora/mtWorkerThread.h"

#include <QDialog>
#include <QString>
#include <QTimer>

#include <thread>

class QLabel;
class QProgressBar;
class QPushButton;

/**
 * The modal progress dialog "Processing ...": it starts one worker thread
 * on the worker and polls the worker every 100 ms on the user-interface
 * thread, which never waits on it. "Cancel", Escape and closing the window
 * ask the worker to stop; the dialog closes itself only when the worker has
 * finished. A thread that cannot be started closes the dialog as a failure,
 * with a message; the worker then stays in state 0.
 *
 * Runs of more than 65535 steps keep the true counts in the text while the
 * bar works in a scaled range.
 */
class CProcessing : public QDialog {
    Q_OBJECT
public:
    static constexpr int PollMs = 100;
    static constexpr int BarRange = 65535;

    /// `worker` (not owned, may be null) is run by `proc` on the new thread.
    CProcessing(mtWorker* worker, mtThreadProc proc, QWidget* parent = nullptr);
    ~CProcessing() override;

    QString statusText() const { return m_statusText; }
    QProgressBar* progressBar() const { return m_bar; }
    QPushButton* cancelButton() const { return m_cancel; }
    /// False after a thread that could not be started.
    bool threadStarted() const { return m_started; }

    void reject() override;

signals:
    /// Every change of the status text.
    void statusChanged(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    /// Starts `proc` on a new thread; false when the system refuses one.
    virtual bool startThread(QString& why);

private:
    void start();
    void tick();
    void finish();
    void setProgress(int steps);
    void setStatus(const QString& text);

    mtWorker* m_worker;
    mtThreadProc m_proc;
    std::thread m_thread;
    QTimer m_timer;
    QProgressBar* m_bar = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_cancel = nullptr;
    QString m_statusText;
    int m_total = 0;
    bool m_begun = false;
    bool m_started = true;
    bool m_closing = false;
};
