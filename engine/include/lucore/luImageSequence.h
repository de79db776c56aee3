#pragma once

#include "lucore/luCoreExport.h"

#include "lucore/luProcessCallback.h"

class luImageFile;
struct luConvertedFile;
class luStagedOutputs;

#include <list>
#include <optional>
#include <string>

/// Operations on lists of images: batch conversion between formats, a FITS
/// sequence written as an uncompressed AVI video, and the frames of an AVI
/// video written as FITS files. Output names are built by appending to a
/// prefix that is normally a folder path ending in "/".
class LUCORE_API luImageSequence {
public:
    /// How `convert` writes each input.
    struct ConvertOptions {
        /// Output extension without the dot; it also selects the writer.
        std::string extension = "fit";
        /// 1 one colour image, 2 one grey image, anything else three plane images.
        int color_mode = 0;
        /// Stretch each image between its own minimum and maximum.
        bool auto_stretch = true;
        /// Plane images only: write each plane into the subfolder "B", "G" or "R".
        bool subfolders = false;
        /// FITS output as 32-bit floats, the 16-bit range scaled to 0..1.
        bool floating = false;
        /// With `floating`: the values of the 16-bit range (ADU) instead of 0..1.
        bool adu = false;
    };

    /// How `saveToAvi` turns frames into 8-bit video.
    struct AviOptions {
        /// Level method: 0 FixBW, 1 DynBB, 2 DynBW, 3 DynWW.
        int method = 1;
        int offset1 = 0;
        int offset2 = 5000;
        int fps = 5;
        /// Gamma handed to every frame's set_gamma.
        double gamma = 1.0;
        /// Resampling factor; values <= 0 mean none.
        double resample = -1.0;
    };

    /// How `AviExport` turns frames into FITS files.
    struct AviExportOptions {
        std::string basename;
        /// 0 grey from colour frames, 1 raw Y (the reader's raw mode).
        int channel = 0;
        /// Multiply the 8-bit values by 256 and work in a 16-bit range.
        bool stretch16 = false;
        /// Gamma G of the output curve T * (v / T)^(1/G).
        double gamma = 1.0;
        /// The frame count last read by a dialog (-1 when none); not used by the export.
        int frames = -1;
        /// Exposure in seconds written to every frame; -1.0 = none.
        double exposure = -1.0;
    };

    explicit luImageSequence(luProcessCallback* callback = nullptr) : m_callback(callback) {}
    luImageSequence(const luImageSequence&) = default;
    luImageSequence& operator=(const luImageSequence&) = default;
    virtual ~luImageSequence();

    /// Converts every file that opens into `out` + name + "_rgb", "_gr" or
    /// "_b"/"_g"/"_r" + "." + extension. True when the list was worked
    /// through (unreadable files are skipped), false when cancelled.
    /// Several files are converted at once; steps, messages and skipped
    /// files reach the callback in list order, each file's together.
    bool convert(const std::list<std::string>& files, const ConvertOptions& options,
                 const std::string& out);

    /// Writes the files as the frames of the 24-bit AVI `avi`, sized by the
    /// first file. True when the list was worked through or cancelled (the
    /// video then holds the frames written so far); false when the first
    /// file does not open, the frame rate is below 1, the output cannot be
    /// written, or a frame's size differs (with a message). An older file
    /// named `avi` stays as it was until the new video replaces it.
    bool saveToAvi(const std::list<std::string>& files, const AviOptions& options,
                   const std::string& avi);

    /// Writes every frame of `avi` as `out` + basename + "_" + 4-digit index
    /// + ".fit" (unsigned 16-bit FITS). False when the video cannot be opened
    /// or the run is cancelled.
    bool AviExport(const std::string& avi, const AviExportOptions& options, const std::string& out);

private:
    /// Opens and converts one input, keeping what the run reports of it.
    void convert_file(const std::string& path, const ConvertOptions& options,
                      const std::string& out, luConvertedFile& done);
    /// Gives one input's outputs their names and hands its messages and
    /// outcome to the callback; false when the run stops there.
    bool report(const std::string& path, luConvertedFile& done);
    /// One opened input of `convert`: true when all its outputs were written,
    /// false when one was not (reported), empty when cancelled.
    std::optional<bool> convert_one(luImageFile& file, const ConvertOptions& options,
                                    const std::string& out, luStagedOutputs& staging);
    bool cancelled() const { return m_callback && m_callback->cancelled(); }
    void step() const {
        if (m_callback)
            m_callback->step();
    }
    void message(const std::string& text) const {
        if (m_callback)
            m_callback->message(text);
    }

    luProcessCallback* m_callback;
};
