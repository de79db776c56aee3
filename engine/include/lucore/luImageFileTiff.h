#pragma once

#include "lucore/luImageFile.h"

/// 16-bit colour body of a TIFF file, read through libtiff line by line.
class luImageBodyTiff : public luImageBodyRgb16 {
public:
    using luImageBodyRgb16::luImageBodyRgb16;
    /// Reads 8- or 16-bit grey or RGB data, stripped or tiled; 8-bit samples
    /// are widened by 257 and leave a "MakerNote" pair in the file's header.
    bool load(const std::string& path) override;

private:
    void mark_widened();
};

/// A TIFF file; its header holds the file's EXIF data.
class luImageFileTiff : public luImageFileRgb16 {
public:
    explicit luImageFileTiff(const std::string& path);
    /// Loads when needed; after each load attempt the header takes bitpix 16
    /// and the body's dimensions (-1 after a failure).
    luImageBody* body() override;
    [[nodiscard]] bool save(const std::string& path, luImageOptions* options) override;

protected:
    luImageBodyRgb16& pixels() override { return m_body; }

private:
    luImageBodyTiff m_body{this};
};
