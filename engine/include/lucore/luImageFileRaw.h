#pragma once

#include "lucore/luImageFile.h"

/// 16-bit colour body of a camera raw file, decoded by luRawFile.
class luImageBodyRaw : public luImageBodyRgb16 {
public:
    using luImageBodyRgb16::luImageBodyRgb16;
    bool load(const std::string& path) override;
};

/// A camera raw file; its header holds the EXIF data and the decoder's metadata.
class luImageFileRaw : public luImageFileRgb16 {
public:
    explicit luImageFileRaw(const std::string& path);
    double exposure() override;
    [[nodiscard]] bool save(const std::string& path, luImageOptions* options) override;

protected:
    luImageBodyRgb16& pixels() override { return m_body; }

private:
    luImageBodyRaw m_body{this};
};
