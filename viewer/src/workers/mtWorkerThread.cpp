/*
 * Thread entry that runs a worker and records its outcome, plus a message box that stays closed
 * for empty text.
 */
#include "lumora/mtWorkerThread.h"

#include "lumora/LumoraMessage.h"

#include <QString>

unsigned worker_thread_proc(void* worker) {
    auto* w = static_cast<mtWorker*>(worker);
    w->set_state(mtWorker::Running);
    const bool ok = w->run();
    w->set_state(ok ? mtWorker::Succeeded : mtWorker::Failed);
    // Exit code 0 means success.
    return ok ? 0 : 1;
}

void show_worker_message(const std::string& text) {
    if (!text.empty())
        lumora::message_box(nullptr, QString::fromStdString(text));
}
