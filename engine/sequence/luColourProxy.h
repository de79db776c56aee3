#pragma once

#include "lucore/luImageFile.h"
#include "lucore/luImageHeaderFits.h"

#include <memory>

/// 16-bit colour store of an in-memory image.
class luColourProxyBody : public luImageBodyRgb16 {
public:
    using luImageBodyRgb16::luImageBodyRgb16;
    bool load(const std::string&) override { return samples() != nullptr; }
    /// Takes ownership of xdim x ydim interleaved blue, green, red samples.
    void adopt(std::unique_ptr<unsigned short[]> samples, int xdim, int ydim);
};

/// In-memory 16-bit colour image with a FITS-style header, through which
/// batch conversion writes colour output of any source.
class luColourProxy : public luImageFile {
public:
    const std::string& path() const override { return m_path; }
    luImageHeader* header() override { return &m_header; }
    luImageBody* body() override { return &m_body; }
    int xdim() override { return m_body.xdim(); }
    int ydim() override { return m_body.ydim(); }
    int bitpix() override { return 16; }
    double exposure() override { return lu_fits_exposure(m_header); }
    void set_gamma(double) override {}
    void set_scale(double) override {}
    bool save(const std::string& path, luImageOptions* options) override;

    luColourProxyBody& colour_body() { return m_body; }

private:
    luImageHeaderFits m_header;
    luColourProxyBody m_body{this};
    std::string m_path;
};
