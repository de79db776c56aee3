#pragma once

#include "lucore/luImageFile.h"

/// 16-bit colour body of a TIFF file, read through libtiff line by line.
class luImageBodyTiff : public luImageBodyRgb16 {
public:
    using luImageBodyRgb16::luImageBodyRgb16;
    bool load(const std::string& path) override;
};

/// A TIFF file; its header holds the file's EXIF data.
class luImageFileTiff : public luImageFileRgb16 {
public:
    explicit luImageFileTiff(const std::string& path);
    luImageBody* body() override;
    bool save(const std::string& path, luImageOptions* options) override;

protected:
    luImageBodyRgb16& pixels() override { return m_body; }

private:
    luImageBodyTiff m_body{this};
};
