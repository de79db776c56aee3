#pragma once

#include "lumora/mtWorkerThread.h"

#include "lucore/luImageMatcher.h"

#include <list>
#include <string>

/**
 * Align & stack on a worker thread: the inputs (reference first) are
 * aligned on the first one and summed into the stacked file. Succeeds only
 * when the engine counted two steps for every input.
 */
class WorkerAlignStack : public mtCallbackWorker<WorkerAlignStack> {
public:
    enum Mode { AlignStack = 1 };

    explicit WorkerAlignStack(int mode = AlignStack) : m_mode(mode) {}

    int total_steps() override;
    bool run() override;

    void set_inputs(const std::list<std::string>& inputs) { m_inputs = inputs; }
    void set_output(const std::string& stacked) { m_stacked = stacked; }
    /// (path, aligned) of every input the engine could open; read after the run.
    const luImageMatcher::result_list& results() const { return m_results; }

private:
    std::list<std::string> m_inputs;
    luImageMatcher::result_list m_results;
    std::string m_stacked;
    int m_mode;
};
