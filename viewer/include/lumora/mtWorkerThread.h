#pragma once

#include "lumora/mtMutex.h"

#include "lucore/luProcessCallback.h"

#include <string>

/**
 * Worker objects: the job of one worker thread and, at the same time, the
 * progress callback of the engine operation it runs.
 *
 * Threads: `run()` and every callback operation run on the worker thread;
 * `state()`, `steps_done()`, `cancel()` and `is_cancelled()` are polled by
 * the progress dialog on the user-interface thread. The worker's mutex
 * guards the state, the cancel flag, the step count and the message, for
 * single reads and writes only; no lock is held across an engine call.
 * Results and the message are read by the calling dialog only after the
 * worker has finished (state 2 or 3).
 *
 * Use: construct the worker, set its inputs, options and outputs, run
 * `CProcessing(worker, worker_thread_proc, parent).exec()`, then read
 * `state()`, the message and the results, and destroy the worker.
 */
class mtWorkerThreadBase {
public:
    virtual ~mtWorkerThreadBase() = default;
};

/// What the progress dialog and the thread procedure see of every worker.
class mtWorker : public mtWorkerThreadBase {
public:
    enum State { Created = 0, Running = 1, Succeeded = 2, Failed = 3 };

    virtual int state() = 0;
    virtual int total_steps() = 0;
    virtual int steps_done() = 0;
    virtual void cancel() = 0;
    virtual bool is_cancelled() = 0;
    /// The job itself, on the worker thread; true on success.
    virtual bool run() = 0;
    /// Set by the thread procedure only.
    virtual void set_state(int state) = 0;
};

/// State and cancel flag under the worker's mutex.
template <class T> class mtWorkerThread : public mtWorker {
public:
    int state() override {
        mtLock lock(m_mutex);
        return m_state;
    }
    void cancel() override {
        mtLock lock(m_mutex);
        m_cancel = true;
    }
    bool is_cancelled() override {
        mtLock lock(m_mutex);
        return m_cancel;
    }
    void set_state(int state) override {
        mtLock lock(m_mutex);
        m_state = state;
    }

protected:
    mtMutex m_mutex;

private:
    int m_state = Created;
    bool m_cancel = false;
};

/// The engine's callback state of a worker: the last message and the step count.
template <class T> class mtCallbackWorker : public mtWorkerThread<T>, public luProcessCallback {
public:
    int steps_done() override {
        mtLock lock(this->m_mutex);
        return m_steps;
    }
    void step() override {
        mtLock lock(this->m_mutex);
        ++m_steps;
    }
    void message(const std::string& text) override {
        mtLock lock(this->m_mutex);
        m_message = text;
    }
    bool cancelled() override { return this->is_cancelled(); }

    /// A copy of the last message, taken under the mutex.
    virtual std::string get_message() {
        mtLock lock(this->m_mutex);
        return m_message;
    }
    /// Shows the last message, when there is one, in a box with an OK button.
    void show_message();

protected:
    void reset_steps() {
        mtLock lock(this->m_mutex);
        m_steps = 0;
    }

private:
    std::string m_message;
    int m_steps = 0;
};

/// Shows `text` in the program's message box (nothing when it is empty).
void show_worker_message(const std::string& text);

template <class T> void mtCallbackWorker<T>::show_message() {
    show_worker_message(get_message());
}

/**
 * The one thread procedure of every worker; `worker` is an `mtWorker*`.
 * State 1, then `run()`, then state 2 on success or 3 on failure. Returns
 * 0 on success, 1 on failure.
 */
unsigned worker_thread_proc(void* worker);
using mtThreadProc = unsigned (*)(void*);
