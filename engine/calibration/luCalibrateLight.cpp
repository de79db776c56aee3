#include "lucore/luImageStacker.h"

#include "calibration/luCalFrame.h"
#include "calibration/luCalibrationMath.h"
#include "calibration/luComputedAdapter.h"
#include "lucore/luSaveCheck.h"

#include <cctype>
#include <filesystem>

/// The masters of one calibration run and the geometry they fix.
struct luCalMasters {
    luCalFrame bias, dark, flat;
    int w = -1, h = -1, bx = -1, by = -1;
    std::uint32_t flat_mean = 0;
    const std::uint32_t* offset = nullptr; ///< bias plus scaled dark, or either, or null
    lu_cal::HotSet hot;
    lu_cal::HotSet grown; ///< hot grown by its neighbours, made for the first resampled light
    bool grown_made = false;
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
        if (light_exposure > 0 && dark_exposure > 0)
            lu_cal::scale(m.dark.mono(), n, light_exposure / dark_exposure);
    }
    if (m.bias.is_open() && !m.bias.same_size(m.w, m.h)) {
        message("Incompatible bias frame image dimensions, run aborted");
        return false;
    }
    usable(m.bias);
    if (m.flat.is_open() && !m.flat.same_size(m.w, m.h)) {
        message("Incompatible flat frame image dimensions, run aborted");
        return false;
    }
    if (usable(m.flat))
        m.flat_mean = lu_cal::image_mean(m.flat.mono(), n);
    if (m.dark.is_open() && m.bias.is_open()) {
        lu_cal::add_saturated(m.dark.mono(), m.bias.mono(), n);
        m.bias.close();
    }
    m.offset = m.dark.is_open() ? m.dark.mono() : m.bias.is_open() ? m.bias.mono() : nullptr;
    return true;
}

int luImageStacker::calibrate_one(luCalFrame& light, luCalMasters& m, const std::string& name,
                                  std::list<std::string>& written) {
    if (!light.is_open())
        return light_skipped;
    luImageFile* f = light.file();
    const bool resampled = !light.same_size(m.w, m.h);
    if (resampled) {
        if (!binning_compatible(f, m)) {
            message("Incompatible light frame image dimensions(1), run aborted");
            return light_failed;
        }
        // The resampled size is known beforehand: a light that would not come
        // out at W x H fails without being resampled (which could be huge).
        const double scale = static_cast<double>(f->xbinning()) / m.bx;
        if (static_cast<long long>(scale * f->xdim()) != m.w ||
            static_cast<long long>(scale * f->ydim()) != m.h) {
            message("Incompatible light image dimensions(2), run aborted");
            return light_failed;
        }
        f->set_scale(scale);
        if (!light.same_size(m.w, m.h)) {
            message("Incompatible light image dimensions(2), run aborted");
            return light_failed;
        }
    }
    std::uint32_t* u = light.mono();
    if (!u)
        return light_skipped;
    const std::size_t count = light.pixels();
    lu_cal::calibrate_pixels(u, m.offset, m.flat.is_open() ? m.flat.mono() : nullptr, count,
                             m.flat_mean);
    if (resampled && !m.grown_made) {
        m.grown = lu_cal::grow(m.hot, m.w);
        m.grown_made = true;
    }
    lu_cal::repair_hot(u, m.w, resampled ? m.grown : m.hot);
    luImageOptions& o = master_options();
    o.set_exposure(f->exposure(), nullptr);
    if (!resampled)
        o.set_binning(f->xbinning(), f->ybinning());
    luComputedAdapter adapter(f, u);
    adapter.set_options(&o);
    std::string failure;
    if (!lu_checked_save(name, failure, [&] { return adapter.save(name); })) {
        message(failure);
        return light_unwritten;
    }
    written.push_back(name);
    return light_done;
}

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
    if (!load_masters(m, light_exposure))
        return false;
    int n = 0;
    bool all_written = true;
    for (auto it = lights.begin(); it != lights.end(); ++it) {
        ++n;
        if (cancelled())
            return false;
        luCalFrame light;
        light.open(*it);
        const std::string name = style == iris_names
                                     ? out + prefix + "cal_" + std::to_string(n) + ".fit"
                                     : out + stem(*it) + "_cal.fit";
        const int result = calibrate_one(light, m, name, written);
        if (result == light_failed)
            return false;
        all_written = all_written && result != light_unwritten;
        step();
    }
    return all_written;
}
