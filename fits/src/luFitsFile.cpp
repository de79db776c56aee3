#include "lufits/luFitsFile.h"

#include "luFitsCards.h"
#include "luFitsErrors.h"
#include "luFitsLimits.h"
#include "luFitsPixels.h"
#include "luFitsSource.h"
#include "luFitsWriter.h"

#include <climits>
#include <cstdint>
#include <fitsio.h>
#include <initializer_list>
#include <new>
#include <sys/mman.h>

luFits::~luFits() = default;

void luFitsImgParam::set_params(int bitpix, int naxis, int xdim, int ydim) {
    m_bitpix = bitpix;
    m_naxis = naxis;
    m_xdim = xdim;
    m_ydim = ydim;
}

struct luFitsFile::Impl {
    std::string path;
    lufits::Source source;
    fitsfile* fits = nullptr;
    int hdu = 1;                   ///< 1-based number of the HDU read
    std::uint64_t padded_size = 0; ///< set when the last data block is short
    lufits::Plane plane;
    int naxis = 0;
    long long naxes[9] = {};

    void close() {
        int status = 0;
        if (fits)
            fits_close_file(fits, &status);
        fits = nullptr;
    }
    ~Impl() { close(); }
};

namespace {

bool read_dims(fitsfile* f, int& bitpix, int& naxis, long long* naxes, int& status) {
    naxis = 0;
    fits_get_img_paramll(f, 9, &bitpix, &naxis, naxes, &status);
    return status <= 0;
}

/// An image HDU whose axes all have pixels.
bool has_pixels(fitsfile* f, int& status) {
    int type = 0, bitpix = 0, naxis = 0;
    long long naxes[9] = {};
    if (fits_get_hdu_type(f, &type, &status) > 0 || type != IMAGE_HDU)
        return false;
    if (!read_dims(f, bitpix, naxis, naxes, status) || naxis < 1)
        return false;
    for (int i = 0; i < naxis && i < 9; ++i)
        if (naxes[i] < 1)
            return false;
    return true;
}

/// Moves to the next HDU once its header has been checked; false at the end
/// of the file ("holds no image") or on a header cfitsio must not read.
bool next_hdu(fitsfile* f, const lufits::Source& source, const std::string& path, int& status,
              std::string& what) {
    long long head = 0, start = 0, end = 0;
    if (fits_get_hduaddrll(f, &head, &start, &end, &status) > 0)
        return false;
    if (std::uint64_t(end) >= source.size()) {
        what = path + " holds no image";
        return false;
    }
    std::string why;
    if (!lufits::header_is_sane(source, std::uint64_t(end), why)) {
        what = path + ": an extension header is corrupt: " + why;
        return false;
    }
    int type = 0;
    return fits_movrel_hdu(f, 1, &type, &status) <= 0;
}

std::string dims_text(long long x, long long y) {
    return std::to_string(x) + " x " + std::to_string(y);
}

} // namespace

luFitsFile::luFitsFile() : m_impl(new Impl) {}

luFitsFile::~luFitsFile() {
    delete m_impl;
}

void luFitsFile::close() {
    m_impl->close();
    m_impl->source.release();
}

bool luFitsFile::open(std::string path, bool) {
    close();
    m_cards.clear();
    m_open = m_colour = m_signed = false;
    m_params.set_params(0, 0, 0, 0);
    m_image.set_range(0.0, 0.0);
    m_impl->path = path;
    m_impl->padded_size = 0;
    std::string error;
    if (!m_impl->source.load(path, error)) {
        m_cards = {{"Error", error}};
        return false;
    }
    std::lock_guard lock(lufits::error_stack_mutex());
    fits_clear_errmsg();
    int status = 0;
    std::string what;
    if (!open_image(status, what)) {
        m_cards = lufits::error_cards(what, status);
        close();
        return false;
    }
    m_open = true;
    return true;
}

bool luFitsFile::open_image(int& status, std::string& what) {
    Impl& d = *m_impl;
    what = "cannot read " + d.path + " as FITS";
    if (d.source.open(&d.fits, status) > 0 || !select_image(status, what))
        return false;
    int bitpix = 0, equivalent = 0;
    if (!read_dims(d.fits, bitpix, d.naxis, d.naxes, status) ||
        fits_get_img_equivtype(d.fits, &equivalent, &status) > 0)
        return false;
    const long long x = d.naxes[0], y = d.naxis >= 2 ? d.naxes[1] : 1;
    if (x > INT_MAX || y > INT_MAX) {
        what = "the image is too large: " + dims_text(x, y) + " pixels";
        return false;
    }
    m_colour = d.naxis >= 3 && d.naxes[2] == 3;
    d.plane = {long(x), long(y), lufits::reading_for(equivalent)};
    if (!check_size(status, what))
        return false;
    m_cards.clear();
    if (!lufits::read_cards(d.fits, m_cards, status))
        return false;
    m_signed = d.plane.reading == lufits::Reading::signed_int;
    m_params.set_params(bitpix, d.naxis, int(x), int(y));
    return true;
}

bool luFitsFile::select_image(int& status, std::string& what) {
    Impl& d = *m_impl;
    while (!has_pixels(d.fits, status))
        if (status > 0 || !next_hdu(d.fits, d.source, d.path, status, what))
            return false;
    fits_get_hdu_num(d.fits, &d.hdu);
    return true;
}

/// Refuses headers that claim more pixels than the file could hold, so that
/// nothing is allocated for them; pads data whose last block is short.
bool luFitsFile::check_size(int& status, std::string& what) {
    Impl& d = *m_impl;
    int bitpix = 0, naxis = 0;
    long long naxes[9] = {};
    read_dims(d.fits, bitpix, naxis, naxes, status);
    const std::uint64_t bytes = lufits::saturating_product(
        {std::uint64_t(d.plane.xdim), std::uint64_t(d.plane.ydim), m_colour ? 3u : 1u,
         std::uint64_t(bitpix < 0 ? -bitpix : bitpix) / 8});
    long long head = 0, start = 0, end = 0;
    const int compressed = fits_is_compressed_image(d.fits, &status);
    if (fits_get_hduaddrll(d.fits, &head, &start, &end, &status) > 0)
        return false;
    const std::uint64_t size = d.source.size();
    const std::string claim = "the header claims " + dims_text(d.plane.xdim, d.plane.ydim) +
                              " pixels (" + std::to_string(bytes) + " bytes)";
    if (compressed)
        return lufits::compressed_size_fits(d.fits, naxis, naxes, bytes, start, end, size, claim,
                                            what);
    if (std::uint64_t(start) > size || bytes > size - std::uint64_t(start)) {
        std::uint64_t total = 0;
        if (__builtin_add_overflow(bytes, std::uint64_t(start), &total))
            total = UINT64_MAX;
        what = claim + " from byte " + std::to_string(start) + ", " + std::to_string(total) +
               " bytes in all, but the file holds only " + std::to_string(size) + " bytes";
        return false;
    }
    if (std::uint64_t(end) <= size)
        return true;
    d.padded_size = std::uint64_t(end);
    return reopen();
}

bool luFitsFile::reopen() {
    Impl& d = *m_impl;
    d.close();
    int status = 0;
    std::string error;
    if (!d.source.loaded() && !d.source.load(d.path, error))
        return false;
    if (d.padded_size && !d.source.pad_to(d.padded_size))
        return false;
    int type = 0, bitpix = 0, naxis = 0;
    long long naxes[9] = {};
    d.source.open(&d.fits, status);
    fits_movabs_hdu(d.fits, d.hdu, &type, &status);
    if (!read_dims(d.fits, bitpix, naxis, naxes, status))
        return false;
    for (int i = 0; i < 3; ++i)
        if (naxes[i] != d.naxes[i])
            return false;
    return naxis == d.naxis;
}

namespace {

/// Images above the allocator's mapping threshold (32 MB) get fresh pages
/// at every read: as huge pages they are faulted in 512 at a time. A refusal
/// changes nothing but the speed.
void prefer_huge_pages(void* p, std::size_t bytes) {
    constexpr std::size_t huge = std::size_t(2) << 20;
    if (!p || bytes < (std::size_t(32) << 20))
        return;
    const auto from = (reinterpret_cast<std::uintptr_t>(p) + huge - 1) & ~(huge - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(huge - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

} // namespace

template <class T, class Read>
T* luFitsFile::read_pixels(bool colour, std::size_t per_pixel, Read read) {
    if (!m_open || m_colour != colour || (!m_impl->fits && !reopen()))
        return nullptr;
    int compressed_status = 0;
    if (fits_is_compressed_image(m_impl->fits, &compressed_status) &&
        !lufits::tiles_decodable(m_impl->fits)) {
        close();
        return nullptr;
    }
    const std::size_t n = std::size_t(m_impl->plane.xdim) * std::size_t(m_impl->plane.ydim);
    auto* out = new (std::nothrow) T[per_pixel * n];
    prefer_huge_pages(out, per_pixel * n * sizeof(T));
    double min = 0.0, max = 0.0;
    int status = 0;
    const bool ok = out && read(m_impl->fits, m_impl->plane, out, min, max, status);
    close();
    if (!ok) {
        delete[] out;
        return nullptr;
    }
    m_image.set_range(min, max);
    return out;
}

std::uint32_t* luFitsFile::image_long() {
    return read_pixels<std::uint32_t>(false, 1, lufits::read_mono);
}

unsigned short* luFitsFile::image_short() {
    return read_pixels<unsigned short>(true, 3, lufits::read_colour);
}

bool luFitsFile::obs_time(int& year, int& month, int& day, int& hour, int& minute, int& second) {
    lufits::ObsTime t;
    if (!lufits::obs_time(m_cards, t))
        return false;
    year = t.year;
    month = t.month;
    day = t.day;
    hour = t.hour;
    minute = t.minute;
    second = t.second;
    return true;
}

void luFitsFile::push_back(const std::string& key, const std::string& value) {
    m_cards.emplace_back(key, value);
}

namespace {

lufits::WriteJob write_job(luFitsImgParam& params, bool is_signed,
                           const std::vector<luFitsFile::Card>& cards, luFitsFile::saveOptions* o) {
    lufits::WriteJob job;
    job.xdim = params.xdim();
    job.ydim = params.ydim();
    job.source_signed = is_signed;
    job.cards = &cards;
    if (o)
        job.options = *o;
    return job;
}

} // namespace

bool luFitsFile::saveToFile(const std::string& path, std::uint32_t* pixels, saveOptions* o) {
    return lufits::write_mono(path, pixels, write_job(m_params, m_signed, m_cards, o));
}

bool luFitsFile::saveToFile(const std::string& path, unsigned short* pixels, saveOptions* o) {
    return lufits::write_colour(path, pixels, write_job(m_params, m_signed, m_cards, o));
}
