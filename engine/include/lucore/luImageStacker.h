#pragma once

#include "lucore/luCoreExport.h"

#include "lucore/luImageOptions.h"
#include "lucore/luProcessCallback.h"

#include <cstdint>
#include <functional>
#include <list>
#include <string>

class luCalFrame;
class luImageFile;
struct luCalMasters;

/// Calibration: master bias, dark and flat frames, light-frame calibration
/// with hot-pixel repair, and image differences. Created per operation; the
/// callback is not owned and may be null. Every operation returns false on
/// failure and sends its reason through the callback's message().
class LUCORE_API luImageStacker {
public:
    struct calibrateOptions {
        /// Hot-pixel level (see hot_simple).
        int hot_offset = 1000;
        /// false: a pixel is hot above 2 x (dark mean) + hot_offset; true: above hot_offset.
        bool hot_simple = false;
    };

    enum cal_name_style { default_names = 0, iris_names = 1 };

    explicit luImageStacker(luProcessCallback* callback = nullptr) : m_callback(callback) {}
    virtual ~luImageStacker() = default;

    void set_options(const calibrateOptions& options) { m_options = options; }
    const calibrateOptions& options() const { return m_options; }

    /// The masters are the truncated mean of the frames that could be read;
    /// each frame that cannot be read is named and skipped, and the first
    /// readable one fixes size, exposure and binning. False when no frame
    /// could be read or the master could not be written (with the reason).
    bool make_Mbias(const std::string& out, const std::list<std::string>& frames);
    /// `bias` empty: no master bias.
    bool make_Mdark(const std::string& out, const std::list<std::string>& frames,
                    const std::string& bias);
    /// `bias`, `dark` empty: not used (a bias alone is not applied).
    bool make_Mflat(const std::string& out, const std::list<std::string>& frames,
                    const std::string& bias, const std::string& dark);

    /// Calibrates every light into `out` + its output name (out is normally a
    /// folder ending in '/'); appends each name written to `written`. A light
    /// that cannot be written is reported ("could not write NAME: reason"),
    /// left out of `written`, and makes the result false once the other
    /// lights are done.
    bool calibrate_Light(const std::list<std::string>& lights, const std::string& bias,
                         const std::string& dark, const std::string& flat, const std::string& out,
                         cal_name_style style, std::list<std::string>& written);

    /// Compares a and b and writes their difference to `out`. Two monochrome
    /// images are compared by their values: a FITS `out` holds A - B offset
    /// by 2^31 as unsigned 32-bit (its stored integers are A - B), any other
    /// format |A - B|. Two 16-bit colour images are compared by their 16-bit
    /// samples, any other pair by its 8-bit colour samples, and `out` gets
    /// |A - B| of each sample. False when either cannot be read, the sizes
    /// differ or `out` cannot be written.
    bool diff_images(const std::string& a, const std::string& b, const std::string& out);

    /// The process-wide output options of master darks, master flats and
    /// calibrated lights: black 0, white 65535, unsigned 16-bit. Each save
    /// sets its exposure and binning; the values stay until the next one.
    static luImageOptions& master_options();

private:
    void message(const std::string& text);
    bool cancelled();
    void step();
    using frame_iterator = std::list<std::string>::const_iterator;
    /// Runs once the first readable frame (`first`) is known, while the frames
    /// after it are being read: loads what the frames are corrected with, sets
    /// `correct` (null: none); false stops.
    using Preparation = std::function<bool(luCalFrame& first, const std::uint32_t*& correct)>;
    bool accumulate(luCalFrame& first, const std::list<std::string>& frames,
                    const Preparation& prepare, bool step_on_failure);
    bool diff_mono(luImageFile& a, luImageFile& b, const std::string& out);
    bool diff_colour(luImageFile& a, luImageFile& b, const std::string& out);
    bool report_diff(luImageFile& image, bool differ, const std::string& a, const std::string& b,
                     const std::string& out, int bitpix = 0);
    bool save_master(luCalFrame& first, const std::string& out, luImageOptions* options);
    luImageOptions* master_options_of(luCalFrame& first, double exposure);
    bool load_masters(luCalMasters& m, double light_exposure);

    luProcessCallback* m_callback;
    calibrateOptions m_options;
};
