#include "lucore/luImageStacker.h"

#include "calibration/luCalFrame.h"
#include "calibration/luCalibrationMath.h"
#include "calibration/luComputedAdapter.h"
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

/// Opens the first frame of the list that can be read: it fixes the size and
/// holds the sum. The unreadable frames before it are named and skipped;
/// `step_on_failure`: whether each of them counts as a step. Returns the
/// frame's position, or the end when no frame could be read.
luImageStacker::frame_iterator luImageStacker::open_first(luCalFrame& first,
                                                          const std::list<std::string>& frames,
                                                          bool step_on_failure) {
    for (auto it = frames.begin(); it != frames.end(); ++it) {
        if (cancelled())
            return frames.end();
        if (lu_open_mono(first, *it))
            return it;
        message("Skipped " + *it + ": it could not be read");
        if (step_on_failure)
            step();
    }
    if (!cancelled())
        message("None of the " + std::to_string(frames.size()) +
                " frames could be read, no master written");
    return frames.end();
}

/// The frame loop shared by the masters: every frame after `start` (the
/// first) is opened, corrected by what `prepare` gives (may be null) and
/// added to the first's buffer; a frame that cannot be read is named and skipped. The sum
/// is then divided by the number of frames added.
bool luImageStacker::accumulate(luCalFrame& first, frame_iterator start,
                                const std::list<std::string>& frames, const Preparation& prepare,
                                bool step_on_failure) {
    const int w = first.width(), h = first.height();
    const std::size_t n = first.pixels();
    auto read = [](const std::string& path) {
        auto frame = std::make_unique<luCalFrame>();
        if (!lu_open_mono(*frame, path))
            frame.reset();
        return frame;
    };
    luLookahead<std::unique_ptr<luCalFrame>, frame_iterator, decltype(read)> ahead(
        std::next(start), frames.end(), lu_items_ahead(n * sizeof(std::uint32_t), frames_budget),
        read);
    const std::uint32_t* correct = nullptr;
    if (prepare && !prepare(correct))
        return false;
    std::size_t added = 1;
    for (auto it = std::next(start); it != frames.end(); ++it) {
        if (cancelled())
            return false;
        const std::unique_ptr<luCalFrame> frame = ahead.next();
        if (!frame) {
            message("Skipped " + *it + ": it could not be read");
            if (step_on_failure)
                step();
            continue;
        }
        if (!frame->same_size(w, h)) {
            message(incompatible(*it, *frame, w, h));
            return false;
        }
        if (correct)
            lu_cal::subtract(frame->mono(), correct, n);
        lu_cal::add(first.mono(), frame->mono(), n);
        ++added;
        step();
    }
    lu_cal::scale(first.mono(), n, 1.0 / static_cast<double>(added));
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
    const frame_iterator start = open_first(first, frames, true);
    if (start == frames.end() || !accumulate(first, start, frames, nullptr, true))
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
    const frame_iterator start = open_first(first, frames, true);
    if (start == frames.end())
        return false;
    // The bias is read while the frames are.
    auto load_bias = [&](const std::uint32_t*&) {
        if (!bias.empty() && lu_open_mono(master_bias, bias) &&
            !master_bias.same_size(first.width(), first.height())) {
            message(incompatible(bias, master_bias, first.width(), first.height()));
            return false;
        }
        return true;
    };
    if (!accumulate(first, start, frames, load_bias, true))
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
    const frame_iterator start = open_first(first, frames, false);
    if (start == frames.end())
        return false;
    const int w = first.width(), h = first.height();
    const std::size_t n = first.pixels();
    const double flat_exposure = first.file()->exposure();
    lu_cal::HotSet hot;
    // The masters are read, and the dark's hot pixels found, while the frames are read.
    auto load_masters = [&](const std::uint32_t*& remove) {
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
            lu_cal::subtract(first.mono(), remove, n);
        return true;
    };
    if (!accumulate(first, start, frames, load_masters, false))
        return false;
    master_dark.close();
    lu_cal::repair_hot(first.mono(), w, hot);
    return save_master(first, out, master_options_of(first, flat_exposure));
}
