/*
 * Runs a worker on its own thread behind a modal progress dialog. The first show starts the
 * thread, and a timer then polls the worker's state and step count on the GUI thread. Cancelling
 * only sends a request; the dialog closes once the worker reports success or failure and its
 * thread has been joined. The worker isn't owned and must outlive the dialog.
 */
#include "lumora/CProcessing.h"

#include "lumora/LumoraMessage.h"
#include "lumora/LumoraText.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <system_error>

CProcessing::CProcessing(mtWorker* worker, mtThreadProc proc, QWidget* parent)
    : QDialog(parent), m_worker(worker), m_proc(proc) {
    setObjectName("processingDialog");
    setWindowTitle("Processing ...");
    setModal(true);
    m_status = new QLabel(this);
    m_status->setObjectName("statusText");
    m_status->setMinimumWidth(260);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName("progressBar");
    m_bar->setTextVisible(false);
    m_cancel = new QPushButton("Cancel", this);
    m_cancel->setObjectName("cancelButton");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_bar);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    connect(m_cancel, &QPushButton::clicked, this, &CProcessing::reject);
    m_timer.setInterval(PollMs);
    connect(&m_timer, &QTimer::timeout, this, &CProcessing::tick);
}

CProcessing::~CProcessing() {
    // The dialog closes only after the worker has left run(); what is left
    // of the thread is its return.
    if (m_thread.joinable())
        m_thread.join();
}

void CProcessing::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown more than once, for example after being hidden, but the thread must
    // start only once.
    if (!m_begun) {
        m_begun = true;
        start();
    }
}

void CProcessing::start() {
    if (m_worker) {
        m_total = m_worker->total_steps();
        // The bar never gets more than BarRange steps; setProgress scales larger totals down to
        // match.
        m_bar->setRange(0, m_total > BarRange ? BarRange : m_total);
        setProgress(0);
        setStatus(lumora::format_text("%i of %i steps completed", 0, m_total));
        QString why;
        m_started = startThread(why);
        if (!m_started) {
            // Closed from the event loop: the dialog is still being shown here.
            QTimer::singleShot(0, this, [this, why] {
                lumora::message_box(this, "The processing thread could not be started: " + why,
                                    "Lumora", QMessageBox::Critical);
                finish();
            });
            return;
        }
    }
    m_timer.start();
}

bool CProcessing::startThread(QString& why) {
    // The std::thread constructor throws system_error when no thread can be created. The reason is
    // passed back through why.
    try {
        // The end of the run is looked at at once, not at the next poll.
        m_thread = std::thread([this] {
            m_proc(static_cast<void*>(m_worker));
            // Queued, so tick runs on the GUI thread. A direct call would touch widgets from the
            // worker's thread.
            QMetaObject::invokeMethod(this, &CProcessing::tick, Qt::QueuedConnection);
        });
        return true;
    } catch (const std::system_error& e) {
        why = QString::fromLocal8Bit(e.what());
        return false;
    }
}

void CProcessing::tick() {
    if (!m_worker) {
        m_timer.stop();
        return;
    }
    const int s = m_worker->state();
    // The end states are tested before cancellation. A cancelled run therefore still closes the
    // dialog once the worker has stopped.
    if (s == mtWorker::Succeeded || s == mtWorker::Failed) {
        const int n = m_worker->steps_done();
        setProgress(n);
        setStatus(lumora::format_text("%i of %i steps completed", n, m_total));
        finish();
        return;
    }
    if (m_worker->is_cancelled()) {
        setStatus("Cancelling process...");
        return;
    }
    const int n = m_worker->steps_done();
    setProgress(n);
    setStatus(lumora::format_text("%i of %i steps completed", n, m_total));
}

void CProcessing::setProgress(int steps) {
    // With a total of twice BarRange, each step moves the bar by half a unit. The product is
    // formed in double because it could overflow an int.
    if (m_total > BarRange)
        steps = int(double(steps) * BarRange / m_total);
    m_bar->setValue(steps < 0 ? 0 : (steps > m_bar->maximum() ? m_bar->maximum() : steps));
}

void CProcessing::setStatus(const QString& text) {
    // Polling often yields the same text, and statusChanged is emitted only for a real change.
    if (text == m_statusText)
        return;
    m_statusText = text;
    m_status->setText(text);
    emit statusChanged(text);
}

// The result is Rejected however the run ended, so callers must ask the worker about success.
// m_closing is set first, so that a later reject does nothing and a close event is let through.
void CProcessing::finish() {
    m_timer.stop();
    m_closing = true;
    if (m_thread.joinable())
        m_thread.join();
    QDialog::done(QDialog::Rejected);
}

// The Cancel button, Escape and closing the window all lead here. While there is a worker this
// only asks it to stop, and tick closes the dialog later.
void CProcessing::reject() {
    if (m_closing)
        return;
    if (m_worker) {
        m_worker->cancel();
        return;
    }
    finish();
}

void CProcessing::closeEvent(QCloseEvent* event) {
    if (m_closing) {
        QDialog::closeEvent(event);
        return;
    }
    // The window has to stay until the worker has stopped, so closing it is treated as a cancel
    // request.
    event->ignore();
    reject();
}
