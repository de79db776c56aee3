#include "lucore/luImageStacker.h"

#include "calibration/luCalFrame.h"
#include "calibration/luCalibrationMath.h"
#include "calibration/luComputedAdapter.h"
#include "lucore/luSaveCheck.h"

#include "model/luLookahead.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

/// The masters of one calibration run and the geometry they fix.
struct luCalMasters {
    luCalFrame bias, dark, flat;
    int w = -1, h = -1, bx = -1, by = -1;
    std::uint32_t flat_mean = 0;
    const std::uint32_t* offset = nullptr;    ///< bias plus scaled dark, or either, or null
    const std::uint32_t* flat_mono = nullptr; ///< the flat's pixels when it is used
    lu_cal::HotSet hot;
    lu_cal::HotSet grown; ///< hot grown by its neighbours, made when a light is resampled
    bool bias_used = false;
    bool dark_scaled = false;
    std::vector<std::string> history; ///< what every calibrated light records of its run
};

namespace {

enum LightResult { light_done, light_skipped, light_unwritten, light_failed };

bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

/// Opens the named masters (header only) and takes W, H, BX, BY from the
/// first that opens, in the order dark, bias, flat.
void open_masters(luCalMasters& m, const std::string& bias, const std::string& dark,
                  const std::string& flat) {
    if (!dark.empty())
        m.dark.open(dark);
    if (!bias.empty())
        m.bias.open(bias);
    if (!flat.empty())
        m.flat.open(flat);
    for (luCalFrame* f : {&m.dark, &m.bias, &m.flat})
        if (f->is_open()) {
            m.w = f->width();
            m.h = f->height();
            m.bx = f->file()->xbinning();
            m.by = f->file()->ybinning();
            return;
        }
}

/// A light of another size than the masters must cover the same sensor area.
bool binning_compatible(luImageFile* light, const luCalMasters& m) {
    const long long lx = light->xbinning(), ly = light->ybinning();
    if (m.w <= 0 || m.h <= 0 || m.bx <= 0 || m.by <= 0 || lx <= 0 || ly <= 0)
        return false;
    return light->xdim() * lx == static_cast<long long>(m.w) * m.bx &&
           light->ydim() * ly == static_cast<long long>(m.h) * m.by;
}

std::string stem(const std::string& path) {
    return std::filesystem::path(path).stem().string();
}

/// The file name without its trailing digits; empty when all but the first
/// character are digits (m42_001 -> m42_, a123 -> "").
std::string iris_prefix(const std::string& path) {
    const std::string name = stem(path);
    std::size_t end = name.size();
    while (end > 1 && std::isdigit(static_cast<unsigned char>(name[end - 1])))
        --end;
    return end > 1 ? name.substr(0, end) : std::string();
}

/// Loads a master's pixels after its size check; a master whose pixels
/// cannot be read is not used.
bool usable(luCalFrame& master) {
    if (master.is_open() && !master.mono())
        master.close();
    return master.is_open();
}

/// Reads the pixels of the masters of the run's size, each on a thread of its
/// own (on this one when none can be had); the others are refused unread.
void read_masters(luCalMasters& m) {
    std::vector<std::thread> readers;
    for (luCalFrame* f : {&m.dark, &m.bias, &m.flat}) {
        if (!f->is_open() || !f->same_size(m.w, m.h))
            continue;
        try {
            readers.emplace_back([f] { f->mono(); });
        } catch (const std::system_error&) {
            f->mono();
        }
    }
    for (std::thread& t : readers)
        t.join();
}

} // namespace

bool luImageStacker::load_masters(luCalMasters& m, double light_exposure) {
    const std::size_t n = std::size_t(m.w > 0 ? m.w : 0) * std::size_t(m.h > 0 ? m.h : 0);
    if (m.dark.is_open() && !m.dark.same_size(m.w, m.h)) {
        message("Incompatible dark frame image dimensions, run aborted");
        return false;
    }
    if (usable(m.dark)) {
        m.hot = lu_cal::detect_hot(m.dark.mono(), n, m_options);
        const double dark_exposure = m.dark.file()->exposure();
        m.dark_scaled = light_exposure > 0 && dark_exposure > 0;
        if (m.dark_scaled)
            lu_cal::scale(m.dark.mono(), n, light_exposure / dark_exposure);
    }
    if (m.bias.is_open() && !m.bias.same_size(m.w, m.h)) {
        message("Incompatible bias frame image dimensions, run aborted");
        return false;
    }
    m.bias_used = usable(m.bias);
    if (m.flat.is_open() && !m.flat.same_size(m.w, m.h)) {
        message("Incompatible flat frame image dimensions, run aborted");
        return false;
    }
    if (usable(m.flat)) {
        m.flat_mono = m.flat.mono();
        m.flat_mean = lu_cal::image_mean(m.flat_mono, n);
    }
    if (m.dark.is_open() && m.bias.is_open()) {
        lu_cal::add_saturated(m.dark.mono(), m.bias.mono(), n);
        m.bias.close();
    }
    m.offset = m.dark.is_open() ? m.dark.mono() : m.bias.is_open() ? m.bias.mono() : nullptr;
    return true;
}

namespace {

std::string file_name(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

/// The HISTORY of a light calibrated with the masters of `m`, a card a step.
std::vector<std::string> calibration_history(const luCalMasters& m, const std::string& bias,
                                             const std::string& dark, const std::string& flat) {
    std::vector<std::string> steps;
    if (m.bias_used)
        steps.push_back("bias " + file_name(bias) + " subtracted");
    if (m.dark.is_open())
        steps.push_back("dark " + file_name(dark) + " subtracted" +
                        (m.dark_scaled ? ", scaled to the exposure" : ""));
    if (m.flat_mono)
        steps.push_back("flat " + file_name(flat) + " divided");
    if (!m.hot.mask.empty())
        steps.push_back("hot pixels of the dark repaired");
    if (steps.empty())
        steps.push_back("no master used");
    for (auto& step : steps)
        step = "Lumkit calibrate: " + step;
    return steps;
}

/// What a light's header decides before its pixels are read, and how it is saved.
struct luLightPlan {
    std::size_t index = 0;
    std::string path;
    std::string name;
    LightResult verdict = light_skipped; ///< light_done: to be calibrated
    std::string failure;                 ///< why a light_failed one aborts the run
    bool resampled = false;
    double scale = 1.0;
    double exposure = 0.0;
    int xbinning = 1, ybinning = 1;
    luImageOptions options{0.0, 65535.0, bitpix_uint16};
};

/// Lets lights take their names in list order only, each once the run has
/// gone on to it: a cancelled run leaves no light beyond the current one.
class luSaveGate {
public:
    /// Light `index` may now take its name.
    void open_to(std::size_t index) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = index + 1;
        }
        m_changed.notify_all();
    }
    /// No further light may take its name.
    void close() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = true;
        }
        m_changed.notify_all();
    }
    /// Waits until light `index` may take its name; false when it may not.
    bool wait_for(std::size_t index) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_closed || m_open > index; });
        return !m_closed;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_open = 0;
    bool m_closed = false;
};

/// Says when the masters, loaded while the first lights are read, can be
/// used: the lights wait for it before their pixels are corrected.
class luMastersReady {
public:
    /// The masters are loaded (`loaded`) or could not be; said once, later
    /// calls change nothing.
    void set(bool loaded) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_state == State::pending)
                m_state = loaded ? State::loaded : State::failed;
        }
        m_changed.notify_all();
    }
    /// Waits until the masters are loaded or failed; true when loaded.
    bool wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_state != State::pending; });
        return m_state == State::loaded;
    }

private:
    enum class State { pending, loaded, failed };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::pending;
};

/// However the run ends (an early return, an exception), no light is left
/// waiting for the masters or for its name.
class luRunEnd {
public:
    luRunEnd(luMastersReady& ready, luSaveGate& gate) : m_ready(ready), m_gate(gate) {}
    ~luRunEnd() {
        m_ready.set(false);
        m_gate.close();
    }
    luRunEnd(const luRunEnd&) = delete;
    luRunEnd& operator=(const luRunEnd&) = delete;

private:
    luMastersReady& m_ready;
    luSaveGate& m_gate;
};

/// What calibrating one light gave.
struct luLightOutcome {
    LightResult result = light_skipped;
    std::string failure;
};

/// Bytes held per pixel by a light in flight: its pixels (its writer converts
/// them a strip at a time).
constexpr std::size_t light_bytes_per_pixel = 4;
/// Bytes of the lights calibrated at once.
constexpr std::size_t lights_budget = std::size_t(192) << 20;

/// The header checks of one light against the masters.
luLightPlan plan_light(const std::string& path, const luCalMasters& m) {
    luLightPlan plan;
    plan.path = path;
    luCalFrame light;
    if (!light.open(path))
        return plan;
    luImageFile* f = light.file();
    plan.resampled = !light.same_size(m.w, m.h);
    if (plan.resampled) {
        if (!binning_compatible(f, m)) {
            plan.verdict = light_failed;
            plan.failure = "Incompatible light frame image dimensions(1), run aborted";
            return plan;
        }
        // The resampled size is known beforehand: a light that would not come
        // out at W x H fails without being resampled (which could be huge).
        plan.scale = static_cast<double>(f->xbinning()) / m.bx;
        const bool fits = static_cast<long long>(plan.scale * f->xdim()) == m.w &&
                          static_cast<long long>(plan.scale * f->ydim()) == m.h;
        if (fits)
            f->set_scale(plan.scale);
        if (!fits || !light.same_size(m.w, m.h)) {
            plan.verdict = light_failed;
            plan.failure = "Incompatible light image dimensions(2), run aborted";
            return plan;
        }
    }
    plan.verdict = light_done;
    plan.exposure = f->exposure();
    plan.xbinning = f->xbinning();
    plan.ybinning = f->ybinning();
    return plan;
}

/// The output options of a light that passed: the exposure its own, the
/// binning its own too unless it is resampled, when it saves with that of the
/// light saved before it (`carried`, which follows the lights in order).
void set_light_options(luLightPlan& plan, luImageOptions& carried) {
    plan.options = carried;
    plan.options.set_exposure(plan.exposure, nullptr);
    if (!plan.resampled) {
        plan.options.set_binning(plan.xbinning, plan.ybinning);
        carried = plan.options;
    }
}

/// The plans of the lights in order, up to and with the first that does not
/// fit. The headers are read several at once.
template <class Name>
std::vector<luLightPlan> plan_lights(const std::list<std::string>& lights, const luCalMasters& m,
                                     luImageOptions carried, Name name) {
    auto work = [&m](const std::string& path) { return plan_light(path, m); };
    luLookahead<luLightPlan, std::list<std::string>::const_iterator, decltype(work)> ahead(
        lights.cbegin(), lights.cend(), lu_items_ahead(0, 0), work);
    std::vector<luLightPlan> plans;
    for (std::size_t i = 0; i < lights.size(); ++i) {
        plans.push_back(ahead.next());
        luLightPlan& plan = plans.back();
        plan.index = i;
        plan.name = name(plan);
        if (plan.verdict == light_failed)
            break;
        if (plan.verdict == light_done)
            set_light_options(plan, carried);
    }
    return plans;
}

/// Where a light is written before it takes its name: beside it, hidden,
/// with the same extension (which picks the writer).
std::string staging_name(const std::string& name) {
    const std::filesystem::path path(name);
    const std::string hidden =
        "." + path.stem().string() + ".calibrating" + path.extension().string();
    return (path.parent_path() / hidden).string();
}

/// Reads, corrects and writes one light whose header passed. Lights are
/// read several at once (the first while the masters load) and written each
/// under a staging name; it takes its own name once the gate lets it, or is
/// removed when the run stops first.
luLightOutcome calibrate_planned(const luLightPlan& plan, const luCalMasters& m,
                                 luMastersReady& ready, luSaveGate& gate) {
    luLightOutcome out;
    if (plan.verdict != light_done)
        return out;
    luCalFrame light;
    if (!light.open(plan.path))
        return out;
    if (plan.resampled)
        light.file()->set_scale(plan.scale);
    std::uint32_t* u = light.same_size(m.w, m.h) ? light.mono() : nullptr;
    if (!u || !ready.wait())
        return out;
    lu_cal::calibrate_pixels(u, m.offset, m.flat_mono, light.pixels(), m.flat_mean);
    lu_cal::repair_hot(u, m.w, plan.resampled ? m.grown : m.hot);
    luImageOptions options = plan.options;
    if (luImageHeader* header = light.file()->header())
        for (const auto& text : m.history)
            header->push_back("HISTORY", text);
    luComputedAdapter adapter(light.file(), u);
    adapter.set_options(&options);
    const std::string staged = staging_name(plan.name);
    const bool saved =
        lu_checked_save(plan.name, out.failure, [&] { return adapter.save(staged); });
    std::error_code ec;
    if (!gate.wait_for(plan.index)) {
        std::filesystem::remove(staged, ec);
        out.failure.clear();
        return out;
    }
    if (!saved) {
        out.result = light_unwritten;
        return out;
    }
    if (!lu_checked_save(plan.name, out.failure,
                         [&] { return std::rename(staged.c_str(), plan.name.c_str()) == 0; })) {
        std::filesystem::remove(staged, ec);
        out.result = light_unwritten;
        return out;
    }
    out.result = light_done;
    return out;
}

} // namespace

bool luImageStacker::calibrate_Light(const std::list<std::string>& lights, const std::string& bias,
                                     const std::string& dark, const std::string& flat,
                                     const std::string& out, cal_name_style style,
                                     std::list<std::string>& written) {
    if (lights.empty())
        return false;
    const std::pair<const std::string*, const char*> named[] = {
        {&bias, "Master bias file does not exist:\n"},
        {&dark, "Master dark file does not exist:\n"},
        {&flat, "Master flat file does not exist:\n"}};
    for (const auto& [name, text] : named)
        if (!name->empty() && !exists(*name)) {
            message(text + *name);
            return false;
        }
    luCalMasters m;
    open_masters(m, bias, dark, flat);
    luCalFrame first;
    if (!first.open(lights.front()))
        return false;
    const double light_exposure = first.file()->exposure();
    if (!first.same_size(m.w, m.h) && !binning_compatible(first.file(), m)) {
        message("Incompatible light frame image dimensions, run aborted");
        return false;
    }
    const std::string prefix = iris_prefix(lights.front());
    first.close();

    // The headers first: the run stops at the first light that does not fit,
    // and the lights before it are then calibrated several at once, the first
    // of them read while the masters load.
    auto name = [&](const luLightPlan& plan) {
        return style == iris_names ? out + prefix + "cal_" + std::to_string(plan.index + 1) + ".fit"
                                   : out + stem(plan.path) + "_cal.fit";
    };
    const std::vector<luLightPlan> plans = plan_lights(lights, m, master_options(), name);
    const auto runnable =
        plans.back().verdict == light_failed ? std::prev(plans.end()) : plans.end();
    luSaveGate gate;
    luMastersReady ready;
    auto work = [&m, &ready, &gate](const luLightPlan& plan) {
        return calibrate_planned(plan, m, ready, gate);
    };
    luLookahead<luLightOutcome, std::vector<luLightPlan>::const_iterator, decltype(work)> done(
        plans.cbegin(), runnable,
        lu_items_ahead(std::size_t(m.w) * m.h * light_bytes_per_pixel, lights_budget), work);
    const luRunEnd run_end(ready, gate);
    read_masters(m);
    if (!load_masters(m, light_exposure))
        return false;
    m.history = calibration_history(m, bias, dark, flat);
    if (std::any_of(plans.begin(), runnable, [](const luLightPlan& p) { return p.resampled; }))
        m.grown = lu_cal::grow(m.hot, m.w);
    ready.set(true);
    bool all_written = true;
    for (const luLightPlan& plan : plans) {
        if (cancelled())
            return false;
        if (plan.verdict == light_failed) {
            message(plan.failure);
            return false;
        }
        gate.open_to(plan.index);
        const luLightOutcome outcome = done.next();
        if (!outcome.failure.empty())
            message(outcome.failure);
        if (outcome.result == light_done)
            written.push_back(plan.name);
        if (outcome.result == light_done || outcome.result == light_unwritten)
            master_options() = plan.options;
        all_written = all_written && outcome.result != light_unwritten;
        step();
    }
    return all_written;
}
