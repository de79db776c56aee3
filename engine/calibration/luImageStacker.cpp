#include "lucore/luImageStacker.h"

#include "calibration/luCalFrame.h"
#include "calibration/luCalibrationMath.h"
#include "calibration/luComputedAdapter.h"
#include "lucore/luImageFileFits.h"
#include "lucore/luSaveCheck.h"
#include "model/luLookahead.h"

#include <filesystem>
#include <memory>

namespace {

luImageOptions g_master_options(0.0, 65535.0, bitpix_uint16);

/// Bytes of the frames of a master read ahead of the one being added.
constexpr std::size_t frames_budget = std::size_t(160) << 20;

bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

std::string size_text(int w, int h) {
    return std::to_string(w) + " x " + std::to_string(h);
}

/// "Incompatible image dimensions, run aborted" with the file that does not fit.
std::string incompatible(const std::string& path, const luCalFrame& frame, int w, int h) {
    return "Incompatible image dimensions, run aborted: " + path + " is " +
           size_text(frame.width(), frame.height()) + ", the first frame " + size_text(w, h);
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

namespace {

/// The bytes a frame after the first holds while it is in flight, by the first
/// frame whose header opens: 16-bit values, or 32-bit ones; 0 when none opens.
std::size_t frame_bytes(const std::list<std::string>& frames) {
    for (const std::string& path : frames) {
        luCalFrame frame;
        if (!frame.open(path))
            continue;
        auto* fits = dynamic_cast<luImageFileFits*>(frame.file());
        const bool short_values = fits && fits->fits_file()->holds_unsigned16();
        return frame.pixels() * (short_values ? sizeof(std::uint16_t) : sizeof(std::uint32_t));
    }
    return 0;
}

} // namespace

/// The frame loop shared by the masters. The frames are read several at once,
/// the first among them. The first that can be read fixes the size and holds
/// the sum: `prepare` (may be null) is then given it and says what the frames
/// are corrected with. Every frame after it is corrected and added to it; a
/// frame that cannot be read is named and skipped (`step_on_failure`: whether
/// it counts as a step). The sum is then divided by the number of frames added.
bool luImageStacker::accumulate(luCalFrame& first, const std::list<std::string>& frames,
                                const Preparation& prepare, bool step_on_failure) {
    // The frames after the first are added and dropped: those that hold 16-bit
    // values are kept as such, in half the memory. The first of the list is
    // read as 32-bit values: it holds the sum.
    const std::string& front = frames.front();
    auto read = [&front](const std::string& path) {
        auto frame = std::make_unique<luCalFrame>();
        if (!(path == front ? lu_open_mono(*frame, path) : lu_open_mono16(*frame, path)))
            frame.reset();
        return frame;
    };
    luLookahead<std::unique_ptr<luCalFrame>, frame_iterator, decltype(read)> ahead(
        frames.begin(), frames.end(), lu_items_ahead(frame_bytes(frames), frames_budget), read);
    const std::uint32_t* correct = nullptr;
    std::size_t added = 0;
    int w = 0, h = 0;
    for (auto it = frames.begin(); it != frames.end(); ++it) {
        if (cancelled())
            return false;
        const std::unique_ptr<luCalFrame> frame = ahead.next();
        // The sum needs the 32-bit values of a frame read as 16-bit ones.
        if (!frame || (added == 0 && !frame->mono())) {
            message("Skipped " + *it + ": it could not be read");
            if (step_on_failure)
                step();
            continue;
        }
        if (added == 0) {
            first = std::move(*frame);
            w = first.width();
            h = first.height();
            added = 1;
            if (prepare && !prepare(first, correct))
                return false;
            continue;
        }
        if (!frame->same_size(w, h)) {
            message(incompatible(*it, *frame, w, h));
            return false;
        }
        if (const std::uint16_t* values = frame->mono16()) {
            lu_cal::add_corrected(first.mono(), values, correct, first.pixels());
        } else {
            if (correct)
                lu_cal::subtract(frame->mono(), correct, first.pixels());
            lu_cal::add(first.mono(), frame->mono(), first.pixels());
        }
        ++added;
        step();
    }
    if (added == 0) {
        if (!cancelled())
            message("None of the " + std::to_string(frames.size()) +
                    " frames could be read, no master written");
        return false;
    }
    lu_cal::scale(first.mono(), first.pixels(), 1.0 / static_cast<double>(added));
    return true;
}

/// Writes the master from the first frame's buffer; `o` null: default save.
bool luImageStacker::save_master(luCalFrame& first, const std::string& out, luImageOptions* o) {
    luComputedAdapter adapter(first.file(), first.mono());
    adapter.set_options(o);
    std::string failure;
    if (lu_checked_save(out, failure, [&] { return adapter.save(out); }))
        return true;
    message(failure);
    return false;
}

/// The master output options with the exposure and binning of `first`.
luImageOptions* luImageStacker::master_options_of(luCalFrame& first, double exposure) {
    luImageOptions& o = master_options();
    o.set_exposure(exposure, nullptr);
    o.set_binning(first.file()->xbinning(), first.file()->ybinning());
    return &o;
}

bool luImageStacker::make_Mbias(const std::string& out, const std::list<std::string>& frames) {
    if (frames.empty() || out.empty())
        return false;
    luCalFrame first;
    if (!accumulate(first, frames, nullptr, true))
        return false;
    return save_master(first, out, nullptr);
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
    // The bias is read while the frames are.
    auto load_bias = [&](const luCalFrame& sum, const std::uint32_t*&) {
        if (!bias.empty() && lu_open_mono(master_bias, bias) &&
            !master_bias.same_size(sum.width(), sum.height())) {
            message(incompatible(bias, master_bias, sum.width(), sum.height()));
            return false;
        }
        return true;
    };
    if (!accumulate(first, frames, load_bias, true))
        return false;
    if (master_bias.is_open())
        lu_cal::subtract(first.mono(), master_bias.mono(), first.pixels());
    master_bias.close();
    return save_master(first, out, master_options_of(first, first.file()->exposure()));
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
    lu_cal::HotSet hot;
    // The masters are read, and the dark's hot pixels found, while the frames are read.
    auto load_masters = [&](luCalFrame& sum, const std::uint32_t*& remove) {
        const int w = sum.width(), h = sum.height();
        const std::size_t n = sum.pixels();
        const double flat_exposure = sum.file()->exposure();
        if (!bias.empty() && lu_open_mono(master_bias, bias) && !master_bias.same_size(w, h)) {
            message(incompatible(bias, master_bias, w, h));
            return false;
        }
        if (!dark.empty() && lu_open_mono(master_dark, dark)) {
            if (!master_dark.same_size(w, h)) {
                message(incompatible(dark, master_dark, w, h));
                return false;
            }
            hot = lu_cal::detect_hot(master_dark.mono(), n, m_options);
            const double dark_exposure = master_dark.file()->exposure();
            if (flat_exposure > 0 && dark_exposure > 0)
                lu_cal::scale(master_dark.mono(), n, flat_exposure / dark_exposure);
            if (master_bias.is_open())
                lu_cal::add(master_dark.mono(), master_bias.mono(), n);
        }
        master_bias.close();
        remove = master_dark.is_open() ? master_dark.mono() : nullptr;
        if (remove)
            lu_cal::subtract(sum.mono(), remove, n);
        return true;
    };
    if (!accumulate(first, frames, load_masters, false))
        return false;
    master_dark.close();
    lu_cal::repair_hot(first.mono(), first.width(), hot);
    return save_master(first, out, master_options_of(first, first.file()->exposure()));
}
