#pragma once

#include "lucore/luImageFile.h"

/// 8-bit colour body of a BMP file (our own reader).
class luImageBodyBmp : public luImageBodyRgb {
public:
    using luImageBodyRgb::luImageBodyRgb;
    bool load(const std::string& path) override;
};

/// A BMP file; its header stays empty unless the reader leaves a "Message:".
class luImageFileBmp : public luImageFileRgb {
public:
    explicit luImageFileBmp(const std::string& path) : luImageFileRgb(path) {}
    [[nodiscard]] bool save(const std::string& path, luImageOptions* options) override;

protected:
    luImageBodyRgb& pixels() override { return m_body; }

private:
    luImageBodyBmp m_body{this};
};
