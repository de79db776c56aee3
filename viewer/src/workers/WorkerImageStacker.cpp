/*
 * Runs the one stacking job chosen by m_operation, passing the stored paths to a stacker built on
 * this worker and returning its result.
 */
#include "lumora/WorkerImageStacker.h"

// Maps the NoneSelected entry to an empty path.
std::string WorkerImageStacker::master_path(const std::string& path) {
    return path == NoneSelected ? std::string() : path;
}

int WorkerImageStacker::total_steps() {
    mtLock lock(m_mutex);
    return int(m_inputs.size());
}

bool WorkerImageStacker::run() {
    reset_steps();
    luImageStacker stacker(this);
    stacker.set_options(m_options);
    switch (m_operation) {
    case MasterBias:
        return stacker.make_Mbias(m_output, m_inputs);
    case MasterDark:
        return stacker.make_Mdark(m_output, m_inputs, m_bias);
    case MasterFlat:
        return stacker.make_Mflat(m_output, m_inputs, m_bias, m_dark);
    case CalibrateLights:
        // Cleared so that results of an earlier run don't mix with this one.
        m_results.clear();
        return stacker.calibrate_Light(m_inputs, m_bias, m_dark, m_flat, m_output,
                                       luImageStacker::cal_name_style(m_nameStyle), m_results);
    default:
        return false;
    }
}
