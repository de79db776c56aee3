#pragma once

#include "lucore/luCoreExport.h"

#include "lucore/luImageFile.h"
#include "lucore/luImageHeaderFits.h"

#include <cstdint>
#include <memory>

/// 32-bit monochrome store of an in-memory image. Its range is reported as
/// 0..65535 whatever the data; gamma and scale do nothing.
class LUCORE_API luImageBodyProxy : public luImageBody {
public:
    std::uint32_t* imageBufferMonochrome() override { return m_data.get(); }
    double min_value() override { return 0.0; }
    double max_value() override { return 65535.0; }
    int xdim() override { return m_xdim; }
    int ydim() override { return m_ydim; }
    void set_gamma(double) override {}
    void set_scale(double) override {}

    /// Copies xdim x ydim values.
    void set_image(const std::uint32_t* src, int xdim, int ydim);
    /// Widens xdim x ydim 16-bit values.
    void set_image(const unsigned short* src, int xdim, int ydim);
    /// Takes ownership of a buffer of xdim x ydim values.
    void adopt_image(std::unique_ptr<std::uint32_t[]> data, int xdim, int ydim);

private:
    std::unique_ptr<std::uint32_t[]> m_data;
    int m_xdim = -1;
    int m_ydim = -1;
};

/// In-memory image with a FITS-style header, through which the engines save
/// computed pixels.
class LUCORE_API luImageFileProxy : public luImageFile {
public:
    luImageFileProxy() = default;

    const std::string& path() const override { return m_path; }
    luImageHeader* header() override { return &m_header; }
    luImageBody* body() override { return &m_body; }
    int xdim() override { return m_body.xdim(); }
    int ydim() override { return m_body.ydim(); }
    int bitpix() override { return 16; }
    double exposure() override;
    void set_gamma(double g) override {}
    void set_scale(double s) override {}
    [[nodiscard]] bool save(const std::string& path, luImageOptions* options) override;

    virtual luImageBodyProxy* proxy_body() { return &m_body; }

private:
    luImageHeaderFits m_header;
    luImageBodyProxy m_body;
    std::string m_path;
};

/// Fills `out` with the header of `file` and its grey values mapped from
/// black..white onto 0..65535 (clipped; monochrome values signed when the
/// body says so, colour through the adapter's grey). False without pixels.
LUCORE_API bool lu_levelled_grey(luImageFile& file, double black, double white,
                                 luImageFileProxy& out);
