#pragma once

#include "lucore/luCoreExport.h"

#include "lucore/luImageHeader.h"
#include "lufits/luFitsFile.h"

#include <string>
#include <vector>

/// Header copied from a FITS file: cards in file order, plus the image
/// parameters and the observation time. Beside the pairs it keeps the cards
/// with their comments, which a FITS file written from the image takes over.
class LUCORE_API luImageHeaderFits : public luImageHeader {
public:
    using Record = luFitsFile::Record;

    luImageHeaderFits();

    using luImageHeader::push_back;
    /// Appends the pair, and the card for a FITS file written from the image:
    /// a key other than COMMENT or HISTORY replaces the card of that key.
    void push_back(const std::string& key, const std::string& value) override;
    /// The cards in file order, with their comments.
    const std::vector<Record>& records() const { return m_records; }

    int bitpix() const override { return m_bitpix; }
    int xdim() const override { return m_xdim; }
    int ydim() const override { return m_ydim; }
    const struct tm* image_time() const override;
    void copy_header(luImageHeader* other) override;

    virtual int xbinning() const;
    virtual int ybinning() const;

    /// Appends every card of `file` and takes its parameters, time and
    /// cards with their comments (which replace those held).
    void copy_from(luFitsFile& file);
    void set_dims(int xdim, int ydim);
    void set_time(const struct tm& t) { m_time = t; }

private:
    int m_bitpix = -1;
    int m_xdim = -1;
    int m_ydim = -1;
    struct tm m_time;
    std::vector<Record> m_records;
};

/// The exposure of a FITS-style header: "EXPTIME", or "EXPOSURE" when that
/// gives no value or a negative one; -1.0 when neither is present.
LUCORE_API double lu_fits_exposure(const luImageHeader& header);
/// "'Make Model Model2'" from an EXIF header, or empty when it has no "Make".
LUCORE_API std::string lu_instrume_from_exif(const luImageHeader& exif);
/// "'YYYY-MM-DDThh:mm:ss'" from a broken-down time.
LUCORE_API std::string lu_date_obs_text(const struct tm& t);
