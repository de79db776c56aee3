#pragma once

#include "lucore/luCoreExport.h"

#include "lucore/luImageBuffer.h"

#include <cstdint>
#include <string>

class luImageFile;

/// The pixel store of an image. Exactly one of the three buffer getters
/// answers non-null once pixels are loaded; callers test them in turn.
/// Pixel accessors take 1-based coordinates; y = 1 is the first row in memory.
class LUCORE_API luImageBody {
public:
    virtual ~luImageBody();
    virtual unsigned short* imageBufferRGB16() { return nullptr; }
    virtual unsigned char* imageBufferRGB() { return nullptr; }
    virtual std::uint32_t* imageBufferMonochrome() { return nullptr; }
    virtual double min_value() = 0;
    virtual double max_value() = 0;
    virtual void scanMinMax(double& min, double& max);
    virtual int xdim() = 0;
    virtual int ydim() = 0;
    virtual bool is_signed() { return false; }
    virtual void set_gamma(double g) = 0;
    virtual void set_scale(double s) = 0;
    virtual bool pixelValueL(int x, int y, std::uint32_t& v) { return false; }
    virtual bool pixelValueRGB(int x, int y, unsigned char& r, unsigned char& g, unsigned char& b) {
        return false;
    }
    virtual bool pixelValueRGB16(int x, int y, unsigned short& r, unsigned short& g,
                                 unsigned short& b) {
        return false;
    }
};

/// Interleaved colour store (blue, green, red) shared by the 8- and 16-bit
/// bodies: gamma, scale, and the pristine copy that the save wrappers use.
template <class T> class LUCORE_API luImageBodyInterleaved : public luImageBody {
public:
    explicit luImageBodyInterleaved(luImageFile* file) : m_file(file) {}

    double min_value() override { return m_buffer.min(); }
    double max_value() override { return m_buffer.max(); }
    int xdim() override { return m_buffer.xdim(); }
    int ydim() override { return m_buffer.ydim(); }
    void set_gamma(double g) override { m_buffer.set_gamma(g); }
    void set_scale(double s) override;

    virtual luImageFile* file() { return m_file; }
    /// Reads the pixels of `path` into the buffer; false when none could be read.
    virtual bool load(const std::string& path) = 0;

    T* samples() const { return m_buffer.data(); }
    void keep_pristine() { m_buffer.keep_pristine(); }
    void restore_pristine() { m_buffer.restore_pristine(); }
    void free_pixels() { m_buffer.reset(); }

protected:
    /// For loaders: takes ownership of xdim x ydim pixels, scale 1.0, keeps the gamma.
    void set_pixels(T* data, int xdim, int ydim) { m_buffer.reload(data, xdim, ydim); }
    void set_range(double min, double max) { m_buffer.set_range(min, max); }
    /// Pixel (x, y), 1-based; outside the image the first pixel.
    const T* pixel(int x, int y) const;

    luImageBuffer<T, 3> m_buffer;
    luImageFile* m_file;
};

/// 8-bit interleaved colour store (JPEG, BMP).
class LUCORE_API luImageBodyRgb : public luImageBodyInterleaved<unsigned char> {
public:
    using luImageBodyInterleaved::luImageBodyInterleaved;
    unsigned char* imageBufferRGB() override { return samples(); }
    bool pixelValueRGB(int x, int y, unsigned char& r, unsigned char& g, unsigned char& b) override;
};

/// 16-bit interleaved colour store (TIFF, camera raw, AVI).
class LUCORE_API luImageBodyRgb16 : public luImageBodyInterleaved<unsigned short> {
public:
    explicit luImageBodyRgb16(luImageFile* file) : luImageBodyInterleaved(file) {
        set_range(0.0, 65535.0);
    }
    unsigned short* imageBufferRGB16() override { return samples(); }
    bool pixelValueRGB16(int x, int y, unsigned short& r, unsigned short& g,
                         unsigned short& b) override;
};
