#pragma once

#include "lucore/luCoreExport.h"

#include "lucore/luImageFile.h"

/// 16-bit colour body of a TIFF file, read through libtiff line by line.
class LUCORE_API luImageBodyTiff : public luImageBodyRgb16 {
public:
    using luImageBodyRgb16::luImageBodyRgb16;
    /// Reads 8- or 16-bit grey, RGB (alpha left out) or palette data and
    /// 1-bit black and white (0 and 65535), stripped or tiled; 8-bit samples
    /// are widened by 257 and leave a "MakerNote" pair in the file's header.
    /// On failure the header gains ("Message:", why).
    bool load(const std::string& path) override;
    /// The last load gave no pixels.
    bool failed() const { return m_failed; }

private:
    void mark_widened();

    bool m_failed = false;
};

/// A TIFF file; its header holds the file's EXIF data.
class LUCORE_API luImageFileTiff : public luImageFileRgb16 {
public:
    /// Reads the EXIF data, the camera's date tags and the image's layout;
    /// an image the reader refuses leaves ("Message:", why) in the header.
    explicit luImageFileTiff(const std::string& path);
    /// Loads when needed; after each load attempt the header takes bitpix 16
    /// and the body's dimensions (-1 after a failure).
    luImageBody* body() override;
    /// The size from the tags, without reading pixels; -1 when the image
    /// cannot be read, or once a load has failed.
    int xdim() override;
    int ydim() override;
    [[nodiscard]] bool save(const std::string& path, luImageOptions* options) override;

protected:
    luImageBodyRgb16& pixels() override { return m_body; }

private:
    luImageBodyTiff m_body{this};
    int m_probe_xdim = -1;
    int m_probe_ydim = -1;
};
