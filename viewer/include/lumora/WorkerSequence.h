#pragma once

#include "lumora/mtWorkerThread.h"

#include "lucore/luImageSequence.h"

#include <list>
#include <string>

/**
 * Batch conversion (mode 1) or the export of an AVI video's frames as FITS
 * files (mode 2, the first input is the video) on a worker thread.
 */
class WorkerSequence : public mtCallbackWorker<WorkerSequence> {
public:
    enum Mode { Convert = 1, AviExport = 2 };

    explicit WorkerSequence(int mode) : m_mode(mode) {}

    int total_steps() override;
    bool run() override;

    void set_inputs(const std::list<std::string>& inputs) { m_inputs = inputs; }
    /// The output folder, ending in "/".
    void set_output(const std::string& folder) { m_folder = folder; }
    luImageSequence::ConvertOptions& convert_options() { return m_convert; }
    /// `frames` is the step total of an export.
    luImageSequence::AviExportOptions& export_options() { return m_export; }

private:
    std::list<std::string> m_inputs;
    std::string m_folder;
    luImageSequence::ConvertOptions m_convert;
    luImageSequence::AviExportOptions m_export;
    int m_mode;
};
