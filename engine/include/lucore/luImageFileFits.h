#pragma once

#include "lucore/luCoreExport.h"

#include "lucore/luImageBuffer.h"
#include "lucore/luImageFile.h"
#include "lucore/luImageHeaderFits.h"

#include <cstdint>
#include <memory>

class luFitsFile;
class luImageFileFits;

/// FITS pixel store: one monochrome buffer or one 16-bit colour buffer
/// (blue, green, red), whichever the file holds. A colour sensor's mosaic
/// (BAYERPAT) is de-mosaiced into the colour buffer when lu_fits_debayer()
/// asks for it.
class LUCORE_API luImageBodyFits2 : public luImageBody {
public:
    explicit luImageBodyFits2(luImageFileFits* file) : m_file(file) {}

    unsigned short* imageBufferRGB16() override;
    std::uint32_t* imageBufferMonochrome() override;
    double min_value() override;
    double max_value() override;
    void scanMinMax(double& min, double& max) override;
    int xdim() override;
    int ydim() override;
    bool is_signed() override;
    void set_gamma(double g) override;
    void set_scale(double s) override;
    bool pixelValueL(int x, int y, std::uint32_t& v) override;
    bool pixelValueRGB16(int x, int y, unsigned short& r, unsigned short& g,
                         unsigned short& b) override;

    /// Takes the pixels of the open FITS file; false when there are none.
    bool load();
    /// The pixels load() would take, as unsigned 16-bit values owned by the
    /// caller, when they are that as they are read: a monochrome image (no
    /// mosaic to de-mosaic) of unsigned 16- or 8-bit values, nothing loaded
    /// yet. Null otherwise. The body itself keeps nothing.
    std::unique_ptr<std::uint16_t[]> unsigned16();
    bool has_data() const { return m_mono.data() || m_colour.data(); }
    /// True unless a gamma or a scale has changed the pixels since they were read.
    bool as_read() const;

private:
    /// Reads the unscaled pixels again, keeping the gamma; false when they
    /// could not be read.
    bool reload();
    /// True (with its layout) when the file is a mosaic to de-mosaic.
    bool find_mosaic(int ydim);
    /// The colour pixels of the file, de-mosaiced from its mosaic when it is one.
    unsigned short* colour_pixels(luFitsFile& fits);

    luImageFileFits* m_file;
    bool m_is_colour = false;
    bool m_mosaic = false;
    /// Which colour each of the four pixel positions has; read when m_mosaic.
    int m_layout[2][2] = {{0, 1}, {1, 2}};
    luImageBuffer<std::uint32_t> m_mono;
    luImageBuffer<unsigned short> m_colour;
};

/// A FITS file: header cards at construction, pixels on first body().
class LUCORE_API luImageFileFits : public luImageFile {
public:
    explicit luImageFileFits(const std::string& path);
    ~luImageFileFits() override;

    const std::string& path() const override { return m_path; }
    luImageHeader* header() override;
    luImageBody* body() override;
    int xdim() override;
    int ydim() override;
    int bitpix() override { return m_header.bitpix(); }
    double exposure() override;
    int xbinning() override { return m_header.xbinning(); }
    int ybinning() override { return m_header.ybinning(); }
    void set_gamma(double g) override;
    void set_scale(double s) override;
    [[nodiscard]] bool save(const std::string& path, luImageOptions* options) override;

    virtual luFitsFile* fits_file() { return m_fits.get(); }
    /// The body's unsigned16(): the monochrome pixels as unsigned 16-bit values
    /// when the file holds them and they are not loaded yet; null otherwise.
    std::unique_ptr<std::uint16_t[]> mono_unsigned16();

private:
    void copy_into_header();

    std::string m_path;
    luImageHeaderFits m_header;
    luImageBodyFits2 m_body{this};
    std::unique_ptr<luFitsFile> m_fits;
};
