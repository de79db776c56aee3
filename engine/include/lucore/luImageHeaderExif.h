#pragma once

#include "lucore/luCoreExport.h"

#include "lucore/luImageHeader.h"

/// Header of every non-FITS image: EXIF pairs as libexif writes them, the
/// image dimensions, the bit depth and the time the image was taken.
class LUCORE_API luImageHeaderExif : public luImageHeader {
public:
    luImageHeaderExif();

    using luImageHeader::push_back;
    /// Stores t as the image time (UTC), then appends "DateTimeOriginal".
    void push_back(long t) override;
    /// Takes xdim and ydim from the dimension keys when present, then bitpix = b.
    void set_bitpix(int b) override;
    int bitpix() const override { return m_bitpix; }
    int xdim() const override { return m_xdim; }
    int ydim() const override { return m_ydim; }
    const struct tm* image_time() const override;

    /// Fills the header from the file's EXIF data (libexif).
    void read(const std::string& path);
    void set_xdim(int v);
    void set_ydim(int v);
    /// The time the image was taken, as read from the file's own data.
    void set_image_time(const struct tm& t) { m_time = t; }

private:
    void take_dimension_keys();

    int m_bitpix = 8;
    int m_xdim = -1;
    int m_ydim = -1;
    struct tm m_time;
};
