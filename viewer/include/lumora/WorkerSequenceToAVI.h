#pragma once

#include "lumora/mtWorkerThread.h"

#include "lucore/luImageSequence.h"

#include <list>
#include <string>

/**
 * A FITS sequence written as an AVI video on a worker thread. The options,
 * the inputs and the output path belong to the calling dialog and must
 * outlive the run.
 */
class WorkerSequenceToAVI : public mtCallbackWorker<WorkerSequenceToAVI> {
public:
    WorkerSequenceToAVI(const luImageSequence::AviOptions* options,
                        const std::list<std::string>* inputs, const std::string* output)
        : m_options(options), m_inputs(inputs), m_output(output) {}

    int total_steps() override;
    bool run() override;

private:
    const luImageSequence::AviOptions* m_options;
    const std::list<std::string>* m_inputs;
    const std::string* m_output;
};
