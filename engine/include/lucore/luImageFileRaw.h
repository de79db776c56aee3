#pragma once

#include "lucore/luCoreExport.h"

#include "lucore/luImageFile.h"

/// 16-bit colour body of a camera raw file, decoded by luRawFile.
class LUCORE_API luImageBodyRaw : public luImageBodyRgb16 {
public:
    using luImageBodyRgb16::luImageBodyRgb16;
    bool load(const std::string& path) override;
    /// The file's header already holds the decoder's metadata: a load adds none.
    void set_described() { m_described = true; }

private:
    bool m_described = false;
};

/// A camera raw file; its header holds the EXIF data and the decoder's metadata.
/// The file is identified when it is made: its size and header are known
/// without decoding, and the pixels are decoded on the first use of body().
/// A decode that fails leaves the body without pixels, xdim() and ydim() -1,
/// and its reason in error() and in luImageFile::errors().
class LUCORE_API luImageFileRaw : public luImageFileRgb16 {
public:
    explicit luImageFileRaw(const std::string& path);
    int xdim() override;
    int ydim() override;
    double exposure() override;
    [[nodiscard]] bool save(const std::string& path, luImageOptions* options) override;
    /// Why the file could not be identified or decoded; "" when it could.
    const std::string& error() const { return m_error; }
    void set_error(const std::string& reason) { m_error = reason; }

protected:
    luImageBodyRgb16& pixels() override { return m_body; }

private:
    void identify();

    luImageBodyRaw m_body{this};
    int m_xdim = -1;
    int m_ydim = -1;
    std::string m_error;
};
