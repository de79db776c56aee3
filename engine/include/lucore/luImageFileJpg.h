#pragma once

#include "lucore/luCoreExport.h"

#include "lucore/luImageFile.h"

/// 8-bit colour body of a JPEG file, read through libjpeg.
class LUCORE_API luImageBodyJpg : public luImageBodyRgb {
public:
    using luImageBodyRgb::luImageBodyRgb;
    /// On failure the file's header gains ("Message:", libjpeg's text).
    bool load(const std::string& path) override;
    /// The last load gave no pixels.
    bool failed() const { return m_failed; }

private:
    bool m_failed = false;
};

/// A JPEG file; its header holds the file's EXIF data.
class LUCORE_API luImageFileJpg : public luImageFileRgb {
public:
    explicit luImageFileJpg(const std::string& path);
    /// The frame's size, read from its header without decoding the pixels
    /// (never the EXIF data's claim); -1 when there is no readable frame, or
    /// once a load of the pixels has failed.
    int xdim() override;
    int ydim() override;
    /// Seconds from the "ExposureTime" text ("1/60 sec." is 1/60), -1.0 when absent.
    double exposure() override;
    [[nodiscard]] bool save(const std::string& path, luImageOptions* options) override;

protected:
    luImageBodyRgb& pixels() override { return m_body; }

private:
    void probe();

    luImageBodyJpg m_body{this};
    bool m_probed = false;
    int m_probe_xdim = -1;
    int m_probe_ydim = -1;
};
