#pragma once

#include "lucore/luCoreExport.h"

#include "lucore/luImageFile.h"

/// 8-bit colour body of a BMP file (our own reader).
class LUCORE_API luImageBodyBmp : public luImageBodyRgb {
public:
    using luImageBodyRgb::luImageBodyRgb;
    /// On failure the file's header gains ("Message:", the reader's message).
    bool load(const std::string& path) override;
    /// The last load gave no pixels.
    bool failed() const { return m_failed; }

private:
    bool m_failed = false;
};

/// A BMP file; its header stays empty unless the reader leaves a "Message:".
class LUCORE_API luImageFileBmp : public luImageFileRgb {
public:
    explicit luImageFileBmp(const std::string& path) : luImageFileRgb(path) {}
    /// The size after every check of the reader, without decoding the
    /// pixels; -1 (with the reader's "Message:") when the file cannot be
    /// read, or once a load has failed.
    int xdim() override;
    int ydim() override;
    [[nodiscard]] bool save(const std::string& path, luImageOptions* options) override;

protected:
    luImageBodyRgb& pixels() override { return m_body; }

private:
    void probe();

    luImageBodyBmp m_body{this};
    bool m_probed = false;
    int m_probe_xdim = -1;
    int m_probe_ydim = -1;
};
