#pragma once

#include "lucore/luCoreExport.h"

#include <string>

/// Bit-depth codes of a save.
enum bitpix_options {
    bitpix_mono8 = 8,   ///< 8-bit monochrome (JPEG writes greyscale)
    bitpix_int16 = 16,  ///< 16-bit signed integers (FITS)
    bitpix_uint16 = 20, ///< 16-bit unsigned integers (FITS)
    bitpix_rgb24 = 24,  ///< 24-bit colour (TIFF, JPEG, BMP)
    bitpix_int32 = 40,  ///< 32-bit integers (FITS)
    bitpix_rgb48 = 48,  ///< three 16-bit samples (FITS RGB, PSD)
    /// 32-bit floating point (FITS), grey or colour as the source
    bitpix_float32 = -32,
};

/// Output options of a save: levels, bit depth, exposure and binning.
class LUCORE_API luImageOptions {
public:
    luImageOptions(double black, double white, int bitpix);

    double blackLevel() const { return m_black; }
    double whiteLevel() const { return m_white; }
    bitpix_options bitpix() const { return m_bitpix; }
    void set_bitpix(bitpix_options b) { m_bitpix = b; }
    /// Seconds; -1.0 means that the source file's exposure is used.
    double exposure() const { return m_exposure; }
    /// The comment written with the exposure key, or null when none.
    const char* exposure_comment() const { return m_has_comment ? m_comment.c_str() : nullptr; }
    void set_exposure(double seconds, const char* comment);
    void set_binning(int x, int y);
    int xbinning() const { return m_xbinning; }
    int ybinning() const { return m_ybinning; }
    /// Midtones balance applied between the levels in pictures (0.5: linear).
    double midtones() const { return m_midtones; }
    void set_midtones(double m) { m_midtones = m; }
    /// Floating-point output in the source's units (ADU) instead of 0..1.
    bool adu() const { return m_adu; }
    void set_adu(bool adu) { m_adu = adu; }

private:
    int m_xbinning = 1;
    int m_ybinning = 1;
    double m_black;
    double m_white;
    bitpix_options m_bitpix;
    double m_exposure = -1.0;
    double m_midtones = 0.5;
    bool m_adu = false;
    std::string m_comment;
    bool m_has_comment = false;
};
