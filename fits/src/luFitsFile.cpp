/*
 * Opens a FITS file, settles on one image HDU, keeps its cards and records, and hands out its
 * pixels in new arrays. open loads the source and, under cfitsio's error mutex, lets open_image
 * select the HDU, check its size and read its header. Pixel reads pass through ready_to_read and
 * close the file afterwards; since the path, HDU number and sizes stay, a later read can get the
 * file back through reopen. The save methods pack the current sizes, cards and records into a
 * WriteJob for the writer. The default HDU and the notice callback are shared by the whole
 * process.
 */
#include "lufits/luFitsFile.h"

#include "luFitsCards.h"
#include "luFitsErrors.h"
#include "luFitsHdus.h"
#include "luFitsLimits.h"
#include "luFitsPixels.h"
#include "luFitsRecords.h"
#include "luFitsSource.h"
#include "luFitsWriter.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <fitsio.h>
#include <initializer_list>
#include <memory>
#include <new>
#include <sys/mman.h>

luFits::~luFits() = default;

void luFitsImgParam::set_params(int bitpix, int naxis, int xdim, int ydim) {
    m_bitpix = bitpix;
    m_naxis = naxis;
    m_xdim = xdim;
    m_ydim = ydim;
}

// What is needed to read the image and to find it again: path, hdu, padded_size and naxes outlive
// close(), and reopen() relies on them. `fits` is null whenever the file is closed.
struct luFitsFile::Impl {
    std::string path;
    lufits::Source source;
    fitsfile* fits = nullptr;
    int hdu = 1;                   ///< 1-based number of the HDU read
    std::uint64_t padded_size = 0; ///< set when the last data block is short
    lufits::Plane plane;
    int naxis = 0;
    long long naxes[9] = {};

    // Can be called repeatedly. A failure to close is ignored, and the handle is dropped either
    // way.
    void close() {
        int status = 0;
        if (fits)
            fits_close_file(fits, &status);
        fits = nullptr;
    }
    ~Impl() { close(); }
};

namespace {

std::string dims_text(long long x, long long y) {
    return std::to_string(x) + " x " + std::to_string(y);
}

// A negative index means no choice was made: the first HDU with pixels is then taken.
std::atomic<int> g_default_hdu{-1};
std::atomic<luFitsFile::HduNotice> g_hdu_notice{nullptr};

using lufits::has_pixels;
using lufits::read_dims;
using lufits::Step;

} // namespace

void luFitsFile::set_default_hdu(int index) {
    g_default_hdu = index;
}

int luFitsFile::default_hdu() {
    return g_default_hdu;
}

void luFitsFile::set_hdu_notice(HduNotice notice) {
    g_hdu_notice = notice;
}

bool luFitsFile::list_hdus(const std::string& path, std::vector<Hdu>& hdus, std::string& error) {
    lufits::Source source;
    if (!source.load(path, error))
        return false;
    std::lock_guard lock(lufits::error_stack_mutex());
    fits_clear_errmsg();
    fitsfile* f = nullptr;
    int status = 0;
    // Step::moved here means that the handle stands on an HDU not yet described, so the same loop
    // condition serves the first HDU and those after it.
    Step step = source.open(&f, status) > 0 ? Step::failed : Step::moved;
    for (int index = 0; step == Step::moved && status <= 0; ++index) {
        hdus.push_back(lufits::describe_hdu(f, index, status));
        step = lufits::next_hdu(f, source, path, status, error);
    }
    // next_hdu may already have given a more precise reason, which is kept. HDUs listed before the
    // failure stay in `hdus`.
    if (status > 0 && error.empty())
        error = "cannot read " + path + " as FITS";
    int close_status = 0;
    if (f)
        fits_close_file(f, &close_status);
    fits_clear_errmsg();
    return error.empty();
}

luFitsFile::luFitsFile() : m_impl(new Impl) {}

luFitsFile::~luFitsFile() {
    delete m_impl;
}

// The handle goes before the source it was opened from. m_open, the cards and the sizes stay, so
// the image can still be read again.
void luFitsFile::close() {
    m_impl->close();
    m_impl->source.release();
}

bool luFitsFile::open(std::string path, bool) {
    // All state of the previous file is cleared first, so a failed open leaves none of it behind.
    close();
    m_cards.clear();
    m_records.clear();
    m_hdu = m_image_hdus = 0;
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
    // Held until the return, so the messages read back by error_cards are those of this open.
    // forget_errors must not be called below, as it would lock the same mutex again.
    std::lock_guard lock(lufits::error_stack_mutex());
    fits_clear_errmsg();
    int status = 0;
    std::string what;
    if (!open_image(status, what)) {
        m_cards = lufits::error_cards(what, status);
        m_records.clear();
        close();
        return false;
    }
    m_open = true;
    count_images();
    // The callback is loaded once, so the test and the call use the same pointer even if another
    // thread replaces it. It runs with the error mutex held and therefore must not open or list a
    // FITS file itself.
    if (m_image_hdus > 1)
        if (const HduNotice notice = g_hdu_notice)
            notice(path, m_hdu, m_image_hdus);
    return true;
}

bool luFitsFile::open_image(int& status, std::string& what) {
    Impl& d = *m_impl;
    // The general message comes first; steps that know a better reason overwrite it. On success
    // the caller ignores it.
    what = "cannot read " + d.path + " as FITS";
    if (d.source.open(&d.fits, status) > 0 || !select_image(status, what))
        return false;
    // bitpix is the stored type, while the equivalent type takes BSCALE and BZERO into account:
    // 16-bit data with BZERO 32768 is equivalent to unsigned 16-bit. Both are needed to choose the
    // reading.
    int bitpix = 0, equivalent = 0;
    if (!read_dims(d.fits, bitpix, d.naxis, d.naxes, status) ||
        fits_get_img_equivtype(d.fits, &equivalent, &status) > 0)
        return false;
    // An image with one axis is treated as a single row. The limit has to be tested before the
    // sizes are narrowed to int for m_params.
    const long long x = d.naxes[0], y = d.naxis >= 2 ? d.naxes[1] : 1;
    if (x > INT_MAX || y > INT_MAX) {
        what = "the image is too large: " + dims_text(x, y) + " pixels";
        return false;
    }
    // Only a third axis of exactly 3 makes a colour image; 1000 x 800 x 4 is handled as mono, and
    // check_size then counts the bytes of one plane.
    m_colour = d.naxis >= 3 && d.naxes[2] == 3;
    int compressed_status = 0;
    const bool compressed = fits_is_compressed_image(d.fits, &compressed_status) != 0;
    d.plane = {long(x), long(y), lufits::reading_for(bitpix, equivalent, compressed)};
    // Needs m_colour and the plane set above. It may close and reopen the file, so the handle must
    // be taken from d.fits again afterwards.
    if (!check_size(status, what))
        return false;
    m_cards.clear();
    std::vector<std::string> header;
    if (!lufits::header_text(d.fits, header, status))
        return false;
    lufits::read_cards(d.fits, header, m_cards);
    lufits::read_records(d.fits, header, m_records);
    if (fits_is_compressed_image(d.fits, &status))
        lufits::add_layout_records(m_cards, m_records);
    m_signed = d.plane.reading == lufits::Reading::signed_int;
    m_params.set_params(bitpix, d.naxis, int(x), int(y));
    return true;
}

bool luFitsFile::select_image(int& status, std::string& what) {
    Impl& d = *m_impl;
    if (const int wanted = g_default_hdu; wanted >= 0) {
        if (!select_hdu(wanted, status, what))
            return false;
    } else {
        while (!has_pixels(d.fits, status)) {
            // has_pixels returns false both for an HDU without pixels and for an error; status
            // tells them apart.
            if (status > 0)
                return false;
            const Step step = lufits::next_hdu(d.fits, d.source, d.path, status, what);
            if (step == Step::end)
                what = d.path + " holds no image";
            if (step != Step::moved)
                return false;
        }
    }
    // cfitsio numbers HDUs from 1 and m_hdu from 0, so cfitsio's HDU 2 is m_hdu 1.
    fits_get_hdu_num(d.fits, &d.hdu);
    m_hdu = d.hdu - 1;
    return true;
}

// Expects the handle on the first HDU. It goes step by step because next_hdu checks the end of the
// file and each header on the way. For index 3 in a file of two HDUs, the step at i = 1 meets the
// end and the message says that it has 2.
bool luFitsFile::select_hdu(int index, int& status, std::string& what) {
    Impl& d = *m_impl;
    for (int i = 0; i < index; ++i) {
        const Step step = lufits::next_hdu(d.fits, d.source, d.path, status, what);
        if (step == Step::end)
            what = d.path + " has no HDU " + std::to_string(index) + " (it has " +
                   std::to_string(i + 1) + ", numbered from 0)";
        if (step != Step::moved)
            return false;
    }
    if (has_pixels(d.fits, status))
        return true;
    if (status <= 0)
        what = d.path + ": HDU " + std::to_string(index) + " holds no image";
    return false;
}

/// Counts the image HDUs of the whole file, then goes back to the one read.
void luFitsFile::count_images() {
    Impl& d = *m_impl;
    int status = 0, type = 0;
    std::string what;
    m_image_hdus = 0;
    // If the first HDU cannot be reached the count stays 0, and open gives no notice.
    if (fits_movabs_hdu(d.fits, 1, &type, &status) > 0) {
        fits_clear_errmsg();
        return;
    }
    Step step = Step::moved;
    while (step == Step::moved && status <= 0) {
        if (has_pixels(d.fits, status))
            ++m_image_hdus;
        step = lufits::next_hdu(d.fits, d.source, d.path, status, what);
    }
    // An error further on in the file ends the count but does not fail the open. status must be
    // cleared, or cfitsio would skip the move back to the image.
    status = 0;
    fits_movabs_hdu(d.fits, d.hdu, &type, &status);
    fits_clear_errmsg();
}

/// Refuses headers that claim more pixels than the file could hold, so that
/// nothing is allocated for them; pads data whose last block is short.
bool luFitsFile::check_size(int& status, std::string& what) {
    Impl& d = *m_impl;
    int bitpix = 0, naxis = 0;
    long long naxes[9] = {};
    read_dims(d.fits, bitpix, naxis, naxes, status);
    // BITPIX is negative for floating point, so its sign is dropped: 1000 x 800 in colour at
    // BITPIX -32 needs 1000 * 800 * 3 * 4 = 9600000 bytes.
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
    // The table holds packed tiles, so its length cannot be compared with the pixel bytes
    // directly.
    if (compressed)
        return lufits::compressed_size_fits(d.fits, naxis, naxes, bytes, start, end, size, claim,
                                            what);
    // Compares by subtraction, which cannot wrap once start is known to be within the file; start
    // + bytes could. The sum below is for the message alone and is capped for the same reason.
    if (std::uint64_t(start) > size || bytes > size - std::uint64_t(start)) {
        std::uint64_t total = 0;
        if (__builtin_add_overflow(bytes, std::uint64_t(start), &total))
            total = UINT64_MAX;
        what = claim + " from byte " + std::to_string(start) + ", " + std::to_string(total) +
               " bytes in all, but the file holds only " + std::to_string(size) + " bytes";
        return false;
    }
    // The end is rounded up to a whole 2880-byte block. With 1000 bytes of data from byte 2880 it
    // is 5760, so a file of 3880 bytes has every pixel but lacks 1880 bytes of fill; it is padded
    // to 5760 and opened again.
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
    // After close() the source is released, so it is loaded from the path again and, if the first
    // open needed padding, padded again.
    if (!d.source.loaded() && !d.source.load(d.path, error))
        return false;
    if (d.padded_size && !d.source.pad_to(d.padded_size))
        return false;
    int type = 0, bitpix = 0, naxis = 0;
    long long naxes[9] = {};
    // The results of these two calls are not tested, because a positive status carries through to
    // read_dims, which then fails.
    d.source.open(&d.fits, status);
    fits_movabs_hdu(d.fits, d.hdu, &type, &status);
    if (!read_dims(d.fits, bitpix, naxis, naxes, status))
        return false;
    // The file may have changed on disk since open(). Arrays are sized from the plane found then,
    // so a different shape is refused.
    for (int i = 0; i < 3; ++i)
        if (naxes[i] != d.naxes[i])
            return false;
    return naxis == d.naxis;
}

namespace {

/// Images of some megabytes get fresh pages whenever the heap grows for them
/// (the first frames of a run read at once) and at every read above the
/// allocator's mapping threshold (32 MB): as huge pages they are faulted in
/// 512 at a time. A refusal changes nothing but the speed.
void prefer_huge_pages(void* p, std::size_t bytes) {
    constexpr std::size_t huge = std::size_t(2) << 20;
    if (!p || bytes < (std::size_t(4) << 20))
        return;
    // Rounds the start up and the end down, so the advice covers only whole huge pages inside the
    // array: 5 MB starting at address 1 MB gives the range from 2 MB to 6 MB. The 4 MB minimum
    // above ensures at least one such page.
    const auto from = (reinterpret_cast<std::uintptr_t>(p) + huge - 1) & ~(huge - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(huge - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

/// A new array of `count` values filled by read(values); null when it cannot
/// be had or read() fails.
template <class T, class Read> std::unique_ptr<T[]> fresh_pixels(std::size_t count, Read read) {
    // The values are left uninitialised, so read() must fill them all. Writing zeros here would
    // also touch the pages before the advice is given.
    std::unique_ptr<T[]> out(new (std::nothrow) T[count]);
    prefer_huge_pages(out.get(), count * sizeof(T));
    if (!out || !read(out.get()))
        return nullptr;
    return out;
}

} // namespace

// A read closes the file but leaves m_open set, so a second read comes here without a handle and
// opens the file again. Compressed images are tested before their tiles are decoded, and a refusal
// closes the file.
bool luFitsFile::ready_to_read() {
    if (!m_open || (!m_impl->fits && !reopen()))
        return false;
    int compressed_status = 0;
    if (fits_is_compressed_image(m_impl->fits, &compressed_status) &&
        !lufits::tiles_decodable(m_impl->fits)) {
        close();
        return false;
    }
    return true;
}

// Returns null when the image is not of the kind asked for or cannot be read. The array comes from
// new[] and belongs to the caller. The file is closed whether or not the read worked, and the
// range is changed only on success.
template <class T, class Read>
T* luFitsFile::read_pixels(bool colour, std::size_t per_pixel, Read read) {
    if (m_colour != colour || !ready_to_read())
        return nullptr;
    const std::size_t n = std::size_t(m_impl->plane.xdim) * std::size_t(m_impl->plane.ydim);
    double min = 0.0, max = 0.0;
    int status = 0;
    std::unique_ptr<T[]> out = fresh_pixels<T>(per_pixel * n, [&](T* p) {
        return read(m_impl->fits, m_impl->plane, p, min, max, status);
    });
    close();
    if (out)
        m_image.set_range(min, max);
    return out.release();
}

std::uint32_t* luFitsFile::image_long() {
    return read_pixels<std::uint32_t>(false, 1, lufits::read_mono);
}

bool luFitsFile::holds_unsigned16() const {
    return m_open && !m_colour && lufits::holds_unsigned16(m_impl->plane);
}

// Unlike read_pixels it finds no minimum and maximum, so the range of m_image stays as it was.
std::uint16_t* luFitsFile::image_unsigned16() {
    if (!holds_unsigned16() || !ready_to_read())
        return nullptr;
    const std::size_t n = std::size_t(m_impl->plane.xdim) * std::size_t(m_impl->plane.ydim);
    int status = 0;
    std::unique_ptr<std::uint16_t[]> out = fresh_pixels<std::uint16_t>(n, [&](std::uint16_t* p) {
        return lufits::read_unsigned16(m_impl->fits, m_impl->plane, p, status);
    });
    close();
    return out.release();
}

// The array has three values for each pixel; a mono image gives null.
unsigned short* luFitsFile::image_short() {
    return read_pixels<unsigned short>(true, 3, lufits::read_colour);
}

// The arguments are left untouched when there is no valid date.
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

// Appends without replacing an equal key. obs_time takes the first match, so a second DATE-OBS
// added here has no effect on it.
void luFitsFile::push_back(const std::string& key, const std::string& value) {
    m_cards.emplace_back(key, value);
}

void luFitsFile::push_record(const Record& record) {
    m_records.push_back(record);
}

namespace {

// The job points to the cards and records instead of copying them, so both must outlive it.
// Without options it keeps its defaults.
lufits::WriteJob write_job(luFitsImgParam& params, bool is_signed,
                           const std::vector<luFitsFile::Card>& cards,
                           const std::vector<luFitsFile::Record>& records,
                           luFitsFile::saveOptions* o) {
    lufits::WriteJob job;
    job.records = &records;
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
    return lufits::write_mono(path, pixels, write_job(m_params, m_signed, m_cards, m_records, o));
}

bool luFitsFile::saveToFile(const std::string& path, unsigned short* pixels, saveOptions* o) {
    return lufits::write_colour(path, pixels, write_job(m_params, m_signed, m_cards, m_records, o));
}

bool luFitsFile::saveToFile(const std::string& path, int planes, const FloatValues& values,
                            saveOptions* o) {
    return lufits::write_floats(path, planes, values,
                                write_job(m_params, false, m_cards, m_records, o));
}

// Cards and records come from this object, but pixels and sizes come from `source`. ready_to_read
// goes first because an earlier read may have closed the source; it is closed again here even when
// the copy fails.
bool luFitsFile::saveToFile(const std::string& path, luFitsFile& source, saveOptions* o) {
    if (!source.ready_to_read())
        return false;
    lufits::WriteJob job = write_job(m_params, false, m_cards, m_records, o);
    job.xdim = source.m_impl->plane.xdim;
    job.ydim = source.m_impl->plane.ydim;
    const bool ok = lufits::copy_floats(path, source.m_impl->fits, source.m_colour ? 3 : 1, job);
    source.close();
    return ok;
}
