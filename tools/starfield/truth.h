#pragma once

#include "params.h"
#include "scene.h"
#include "sensor.h"

#include <string>
#include <vector>

namespace starfield {

/// What a run wrote: one entry per frame, in order.
struct FrameRecord {
    std::string file; ///< name inside the output folder
    std::string date_obs;
};

/// Writes DIR/truth.json (and, for lights, DIR/truth.tsv). Returns an error text or "".
std::string write_truth(const Params& p, const Scene& scene, const Sensor& sensor,
                        const std::vector<FrameRecord>& frames);

} // namespace starfield
