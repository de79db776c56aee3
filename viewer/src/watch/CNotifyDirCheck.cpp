#include "lumora/CNotifyDirCheck.h"

#include "WatchRun.h"

#include "lumora/LumoraMessage.h"
#include "lumora/LumoraText.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <future>
#include <pthread.h>
#include <system_error>

namespace {

/// Shows a message box on the user-interface thread without waiting for it:
/// the watcher thread must never wait for the user-interface thread, which
/// may itself be waiting in stop().
void post_message_box(const QString& text, QMessageBox::Icon icon) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        qWarning("%s", qPrintable(text));
        return;
    }
    QMetaObject::invokeMethod(
        app, [text, icon] { lumora::message_box(nullptr, text, "Lumora", icon); },
        Qt::QueuedConnection);
}

void run_watch(CNotifyDirCheck* check, std::promise<void> armed) {
    // Named, so that it can be told apart in a debugger and in /proc.
    pthread_setname_np(pthread_self(), CNotifyDirCheck::ThreadName);
    WatchRun run(*check);
    run.Run(armed);
}

} // namespace

CNotifyDirCheck::~CNotifyDirCheck() {
    stop();
}

void CNotifyDirCheck::set_folder(const std::string& folder) {
    m_folder = folder;
}

void CNotifyDirCheck::SetCallback(Callback callback, void* userData) {
    m_callback = callback;
    m_userData = userData;
}

bool CNotifyDirCheck::start() {
    if (m_running || m_thread.joinable() || m_folder.empty())
        return false;
    m_running = true;
    std::promise<void> armed;
    std::future<void> watching = armed.get_future();
    try {
        m_thread = std::thread(run_watch, this, std::move(armed));
    } catch (const std::system_error&) {
        m_running = false;
        return false;
    }
    // Every change made after start() returns is seen: the thread has its
    // watches and its first snapshot (or has failed) when this wait ends.
    watching.wait();
    return true;
}

void CNotifyDirCheck::stop() {
    if (!m_running || !m_thread.joinable())
        return;
    m_running = false;
    m_thread.join();
}

int CNotifyDirCheck::OnChange(const CFileInformation& entry, int kind) {
    const char* format = kind == ChangeCreated   ? "Created %s"
                         : kind == ChangeDeleted ? "Deleted %s"
                         : kind == ChangeChanged ? "Changed %s"
                                                 : nullptr;
    if (!format)
        return 1;
    post_message_box(lumora::format_text(format, entry.GetFullPath().c_str()),
                     QMessageBox::Information);
    return 0;
}

int CNotifyDirCheck::Report(const CFileInformation& entry, int kind) {
    return m_callback ? m_callback(entry, kind, m_userData) : OnChange(entry, kind);
}

void CNotifyDirCheck::ReportFailure(const char* call, int error) {
    const std::string text = std::system_category().message(error);
    post_message_box(lumora::format_text("%s Error N%d\n%s", call, error, text.c_str()),
                     QMessageBox::Critical);
}
