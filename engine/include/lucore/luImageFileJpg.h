#pragma once

#include "lucore/luImageFile.h"

/// 8-bit colour body of a JPEG file, read through libjpeg.
class luImageBodyJpg : public luImageBodyRgb {
public:
    using luImageBodyRgb::luImageBodyRgb;
    bool load(const std::string& path) override;
};

/// A JPEG file; its header holds the file's EXIF data.
class luImageFileJpg : public luImageFileRgb {
public:
    explicit luImageFileJpg(const std::string& path);
    /// The decoded size only: a file whose pixels cannot be read has none,
    /// whatever its EXIF data claim.
    int xdim() override;
    int ydim() override;
    /// Seconds from the "ExposureTime" text ("1/60 sec." is 1/60), -1.0 when absent.
    double exposure() override;
    [[nodiscard]] bool save(const std::string& path, luImageOptions* options) override;

protected:
    luImageBodyRgb& pixels() override { return m_body; }

private:
    luImageBodyJpg m_body{this};
};
