#pragma once

#include "lumora/mtWorkerThread.h"

#include "lucore/luImageStacker.h"

#include <list>
#include <string>

/**
 * Master frames and light calibration on a worker thread. The operation
 * code chooses the job; the output is a file for the masters and a folder
 * (ending in "/") for the calibration of lights.
 */
class WorkerImageStacker : public mtCallbackWorker<WorkerImageStacker> {
public:
    enum Operation { MasterBias = 1, MasterDark = 2, MasterFlat = 3, CalibrateLights = 4 };

    /// The text of a master-frame choice that means "no master frame".
    static constexpr const char* NoneSelected = "<NONE SELECTED>";

    explicit WorkerImageStacker(int operation) : m_operation(operation) {}

    int total_steps() override;
    bool run() override;

    void set_inputs(const std::list<std::string>& inputs) { m_inputs = inputs; }
    void set_output(const std::string& output) { m_output = output; }
    /// Each of the three accepts NoneSelected for "none" (an empty path).
    void set_master_bias(const std::string& path) { m_bias = master_path(path); }
    void set_master_dark(const std::string& path) { m_dark = master_path(path); }
    void set_master_flat(const std::string& path) { m_flat = master_path(path); }
    void set_name_style(int style) { m_nameStyle = style; }
    luImageStacker::calibrateOptions& options() { return m_options; }
    /// The calibrated files written (operation 4); read after the run.
    const std::list<std::string>& results() const { return m_results; }

private:
    static std::string master_path(const std::string& path);

    std::list<std::string> m_inputs;
    std::string m_bias;
    std::string m_dark;
    std::string m_flat;
    std::string m_output;
    std::list<std::string> m_results;
    int m_operation;
    int m_nameStyle = 0;
    luImageStacker::calibrateOptions m_options;
};
