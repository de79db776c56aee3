#include "lucore/luImageStacker.h"

#include "calibration/luCalFrame.h"
#include "calibration/luCalibrationMath.h"
#include "calibration/luComputedAdapter.h"

#include <filesystem>

namespace {

luImageOptions g_master_options(0.0, 65535.0, bitpix_uint16);

const char* const incompatible = "Incompatible image dimensions, run aborted";

bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

/// Saves the accumulator (the first frame's buffer) with the master options.
bool save_master(luCalFrame& first, const std::string& out, double exposure) {
    luImageOptions& o = luImageStacker::master_options();
    o.set_exposure(exposure, nullptr);
    o.set_binning(first.file()->xbinning(), first.file()->ybinning());
    luComputedAdapter adapter(first.file(), first.mono());
    adapter.set_options(&o);
    return adapter.save(out);
}

} // namespace

luImageOptions& luImageStacker::master_options() {
    return g_master_options;
}

void luImageStacker::message(const std::string& text) {
    if (m_callback)
        m_callback->message(text);
}

bool luImageStacker::cancelled() {
    return m_callback && m_callback->cancelled();
}

void luImageStacker::step() {
    if (m_callback)
        m_callback->step();
}

/// The frame loop shared by the masters: every frame after the first is
/// opened, corrected by `correct` (may be null) and added to the first's
/// buffer; then the sum is divided by the number of names. `step_on_failure`:
/// whether a frame that cannot be opened counts as a step.
bool luImageStacker::accumulate(luCalFrame& first, const std::list<std::string>& frames,
                                const std::uint32_t* correct, bool step_on_failure) {
    const int w = first.width(), h = first.height();
    const std::size_t n = first.pixels();
    for (auto it = std::next(frames.begin()); it != frames.end(); ++it) {
        if (cancelled())
            return false;
        luCalFrame frame;
        if (!lu_open_mono(frame, *it)) {
            if (step_on_failure)
                step();
            continue;
        }
        if (!frame.same_size(w, h)) {
            message(incompatible);
            return false;
        }
        if (correct)
            lu_cal::subtract(frame.mono(), correct, n);
        lu_cal::add(first.mono(), frame.mono(), n);
        step();
    }
    lu_cal::scale(first.mono(), n, 1.0 / static_cast<double>(frames.size()));
    return true;
}

bool luImageStacker::make_Mbias(const std::string& out, const std::list<std::string>& frames) {
    if (frames.empty() || out.empty())
        return false;
    luCalFrame first;
    if (!lu_open_mono(first, frames.front()))
        return false;
    if (!accumulate(first, frames, nullptr, true))
        return false;
    luComputedAdapter adapter(first.file(), first.mono());
    return adapter.save(out);
}

bool luImageStacker::make_Mdark(const std::string& out, const std::list<std::string>& frames,
                                const std::string& bias) {
    if (frames.empty() || out.empty())
        return false;
    if (!bias.empty() && !exists(bias)) {
        message("Master bias file does not exist:\n" + bias);
        return false;
    }
    luCalFrame first, master_bias;
    if (!lu_open_mono(first, frames.front()))
        return false;
    if (!bias.empty() && lu_open_mono(master_bias, bias) &&
        !master_bias.same_size(first.width(), first.height())) {
        message(incompatible);
        return false;
    }
    if (!accumulate(first, frames, nullptr, true))
        return false;
    if (master_bias.is_open())
        lu_cal::subtract(first.mono(), master_bias.mono(), first.pixels());
    master_bias.close();
    return save_master(first, out, first.file()->exposure());
}

bool luImageStacker::make_Mflat(const std::string& out, const std::list<std::string>& frames,
                                const std::string& bias, const std::string& dark) {
    if (frames.empty() || out.empty())
        return false;
    if (!bias.empty() && !exists(bias)) {
        message("Master bias file does not exist:\n" + bias);
        return false;
    }
    if (!dark.empty() && !exists(dark)) {
        message("Master dark file does not exist:\n" + dark);
        return false;
    }
    luCalFrame first, master_bias, master_dark;
    if (!lu_open_mono(first, frames.front()))
        return false;
    const int w = first.width(), h = first.height();
    const std::size_t n = first.pixels();
    const double flat_exposure = first.file()->exposure();
    if (!bias.empty() && lu_open_mono(master_bias, bias) && !master_bias.same_size(w, h)) {
        message(incompatible);
        return false;
    }
    lu_cal::HotSet hot;
    if (!dark.empty() && lu_open_mono(master_dark, dark)) {
        if (!master_dark.same_size(w, h))
            return false;
        hot = lu_cal::detect_hot(master_dark.mono(), n, m_options);
        const double dark_exposure = master_dark.file()->exposure();
        if (flat_exposure > 0 && dark_exposure > 0)
            lu_cal::scale(master_dark.mono(), n, flat_exposure / dark_exposure);
        if (master_bias.is_open())
            lu_cal::add(master_dark.mono(), master_bias.mono(), n);
    }
    master_bias.close();
    const std::uint32_t* remove = master_dark.is_open() ? master_dark.mono() : nullptr;
    if (remove)
        lu_cal::subtract(first.mono(), remove, n);
    if (!accumulate(first, frames, remove, false))
        return false;
    master_dark.close();
    lu_cal::repair_hot(first.mono(), w, hot);
    return save_master(first, out, flat_exposure);
}
