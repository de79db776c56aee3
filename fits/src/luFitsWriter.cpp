/*
 * Writes images to new FITS files. Each public function picks the image type and a lambda that
 * writes the pixels; write_file does the rest in a fixed order: create, header, pixels, close,
 * rename. Errors travel in cfitsio's status: once it is positive, further cfitsio calls do
 * nothing, so most steps run without a test of their own. Pixels go through small buffers, except
 * where write_mono passes the caller's array on whole.
 */
#include "luFitsWriter.h"

#include "luFitsCards.h"
#include "luFitsErrors.h"
#include "luFitsRecords.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fitsio.h>
#include <set>
#include <unistd.h>

namespace lufits {

namespace {

// The name stays in the target's directory, so that rename works within one file system. The
// process id and the counter keep processes and threads apart.
std::string temporary_name(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return path + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

void write_cards(fitsfile* f, const std::vector<luFitsFile::Card>& cards,
                 std::set<std::string>& written, int& status) {
    // COMMENT and HISTORY may repeat; of any other key the first card wins. A key is noted in
    // `written` even if make_card gives nothing for it, so a record with that key is left out
    // later as well.
    for (const auto& [key, value] : cards) {
        if (key == "COMMENT")
            fits_write_comment(f, printable(value).c_str(), &status);
        else if (key == "HISTORY")
            fits_write_history(f, printable(value).c_str(), &status);
        else if (!is_reserved_key(key) && written.insert(key).second) {
            const std::string card = make_card(key, value);
            if (!card.empty())
                fits_write_record(f, card.c_str(), &status);
        }
    }
}

/// DATE, the time of writing. cfitsio's own fits_write_date uses gmtime(),
/// whose buffer other threads share.
void write_date(fitsfile* f, int& status) {
    const std::time_t now = std::time(nullptr);
    struct tm t {};
    gmtime_r(&now, &t);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &t);
    fits_update_key(f, TSTRING, "DATE", date, "file creation date (YYYY-MM-DDThh:mm:ss UT)",
                    &status);
}

void write_keys(fitsfile* f, const WriteJob& job, int& status) {
    const luFitsFile::saveOptions& o = job.options;
    // A negative exposure means unknown and leaves EXPTIME out.
    if (o.exposure >= 0.0) {
        double exposure = o.exposure;
        const std::string comment =
            o.exposure_comment.empty() ? "Exposure time in seconds" : printable(o.exposure_comment);
        fits_update_key(f, TDOUBLE, "EXPTIME", &exposure, comment.c_str(), &status);
    }
    // Binning of 0 or less is written as 1.
    int xbin = std::max(o.xbinning, 1), ybin = std::max(o.ybinning, 1);
    fits_update_key(f, TINT, "XBINNING", &xbin, "Binning factor in width", &status);
    fits_update_key(f, TINT, "YBINNING", &ybin, "Binning factor in height", &status);
    std::set<std::string> written;
    // Cards go before records and share `written`, so a card takes precedence over a record with
    // the same key.
    if (job.cards)
        write_cards(f, *job.cards, written, status);
    if (job.records)
        write_records(f, *job.records, written, status);
    std::string creator = printable(o.creator);
    // This and DATE come last: fits_update_key overwrites a key that is already there, so a copied
    // value can't survive.
    fits_update_key(f, TSTRING, "SWCREATE", creator.data(), "Software that created this file",
                    &status);
    write_date(f, status);
}

/// cfitsio opens every header with two COMMENT cards citing the FITS paper;
/// they would stand before the comments copied from the source, which
/// readers take as the file's first comment.
void drop_standard_comments(fitsfile* f, int& status) {
    for (int i = 0; i < 2 && status <= 0; ++i) {
        fits_delete_key(f, "COMMENT", &status);
        // Finding fewer than two comments is no error, so the status is cleared for the steps that
        // follow.
        if (status == KEY_NO_EXIST) {
            status = 0;
            forget_errors();
            break;
        }
    }
}

// 40 is cfitsio's own ULONG_IMG code, unsigned 32-bit values. Anything but 16 and 40 becomes
// unsigned 16-bit.
int image_type(int bitpix) {
    if (bitpix == 16)
        return SHORT_IMG;
    if (bitpix == 40)
        return ULONG_IMG;
    return USHORT_IMG;
}

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

/// Creates the image, lets `pixels` fill it, and removes it again when
/// anything failed. An existing file is replaced through a temporary name, so
/// that it stays as it was unless the new one is complete.
template <class Pixels>
bool write_file(const std::string& path, int type, int naxis, const WriteJob& job, Pixels pixels) {
    if (job.xdim < 1 || job.ydim < 1)
        return false;
    const bool replace = exists(path);
    const std::string temp = replace ? temporary_name(path) : path;
    fitsfile* f = nullptr;
    int status = 0;
    // The third axis counts only when naxis is 3.
    long naxes[3] = {job.xdim, job.ydim, 3};
    fits_create_diskfile(&f, temp.c_str(), &status);
    fits_create_img(f, type, naxis, naxes, &status);
    // Has to run before write_keys, or it would delete comments copied from the source.
    drop_standard_comments(f, status);
    write_keys(f, job, status);
    if (status <= 0)
        pixels(f, status);
    // Closing gets a status of its own, so that it runs fully after an error too, and a failure to
    // flush the last data is still noticed.
    int close_status = 0;
    if (f)
        fits_close_file(f, &close_status);
    // The rename is reached only when writing and closing both succeeded, so a failure leaves the
    // old file in place.
    const bool ok = status <= 0 && close_status <= 0 &&
                    (!replace || std::rename(temp.c_str(), path.c_str()) == 0);
    if (!ok) {
        std::remove(temp.c_str());
        forget_errors();
    }
    return ok;
}

/// Unsigned values into a new unsigned 16-bit image (BITPIX 16, BZERO 32768),
/// clamped to 65535 as cfitsio clamps them. The stored values (v - 32768) are
/// made here in the same pass and written with cfitsio's scaling off, which
/// leaves it only the byte order to do; the scaling is set back after.
void write_unsigned16(fitsfile* f, const std::uint32_t* pixels, long long n, int& status) {
    const long long chunk = 1 << 16;
    std::vector<short> part(std::size_t(std::min(n, chunk)));
    if (fits_set_bscale(f, 1.0, 0.0, &status) > 0)
        return;
    for (long long at = 0; at < n && status <= 0; at += chunk) {
        const long long m = std::min(chunk, n - at);
        for (long long i = 0; i < m; ++i) {
            const auto v =
                static_cast<std::uint16_t>(std::min<std::uint32_t>(pixels[at + i], 65535u));
            // Flipping the top bit equals subtracting 32768: 0 becomes -32768, 32768 becomes 0 and
            // 65535 becomes 32767. A pixel of 70000 was cut to 65535 before.
            part[i] = static_cast<short>(v ^ 0x8000u);
        }
        fits_write_img(f, TSHORT, at + 1, m, part.data(), &status);
    }
    // A separate status lets the scaling come back even after a failed write; its own error is
    // passed on only if there was none before.
    int reset = 0;
    fits_set_bscale(f, 1.0, 32768.0, &reset);
    if (status <= 0 && reset > 0)
        status = reset;
}

// T must be the C type that `type` names, since cfitsio fills and reads the buffer by that code.
template <class T>
void copy_values(fitsfile* from, fitsfile* to, int type, long long n, int& status) {
    const long long chunk = 1 << 18;
    std::vector<T> part(std::size_t(std::min(n, chunk)));
    for (long long at = 0; at < n && status <= 0; at += chunk) {
        const long long m = std::min(chunk, n - at);
        int anynul = 0;
        // The null pointer turns off the check for undefined pixels, so NaN values are copied as
        // they are. If reading fails, the write after it does nothing.
        fits_read_img(from, type, at + 1, m, nullptr, part.data(), &anynul, &status);
        fits_write_img(to, type, at + 1, m, part.data(), &status);
    }
}

int naxis_of(int planes) {
    return planes == 3 ? 3 : 2;
}

} // namespace

bool write_mono(const std::string& path, const std::uint32_t* pixels, const WriteJob& job) {
    if (!pixels)
        return false;
    auto fill = [&](fitsfile* f, int& status) {
        const long long n = (long long)job.xdim * job.ydim;
        // The same 32 bits are taken as signed or unsigned, as the source was.
        const int type = job.source_signed ? TINT : TUINT;
        if (!job.source_signed && image_type(job.options.bitpix) == USHORT_IMG)
            write_unsigned16(f, pixels, n, status);
        else
            fits_write_img(f, type, 1, n, const_cast<std::uint32_t*>(pixels), &status);
        // cfitsio reports values out of range after clamping them and writing the rest, so the
        // image is complete and the status is cleared.
        if (status == NUM_OVERFLOW) {
            status = 0;
            forget_errors();
        }
    };
    return write_file(path, image_type(job.options.bitpix), 2, job, fill);
}

bool write_colour(const std::string& path, const unsigned short* pixels, const WriteJob& job) {
    if (!pixels)
        return false;
    auto fill = [&](fitsfile* f, int& status) {
        const long long size = (long long)job.xdim * job.ydim, chunk = 1 << 16;
        std::vector<unsigned short> plane(std::size_t(std::min(size, chunk)));
        for (int q = 0; q < 3 && status <= 0; ++q) {
            for (long long at = 0; at < size && status <= 0; at += chunk) {
                const long long n = std::min(chunk, size - at);
                // Samples come three to a pixel and are stored as separate planes in reverse
                // order: plane 0 takes samples 2, 5, 8 and so on, plane 2 takes 0, 3, 6.
                const unsigned short* src = pixels + 3 * at + (2 - q);
                for (long long i = 0; i < n; ++i)
                    plane[std::size_t(i)] = src[3 * i];
                // cfitsio counts pixels from 1 through all planes: with 100 pixels a plane, plane
                // 1 starts at 101.
                fits_write_img(f, TUSHORT, q * size + at + 1, n, plane.data(), &status);
            }
        }
    };
    return write_file(path, USHORT_IMG, 3, job, fill);
}

bool write_floats(const std::string& path, int planes, const luFitsFile::FloatValues& values,
                  const WriteJob& job) {
    if (!values)
        return false;
    auto fill = [&](fitsfile* f, int& status) {
        const long long n = (long long)job.xdim * job.ydim * planes, chunk = 1 << 16;
        std::vector<float> part(std::size_t(std::min(n, chunk)));
        for (long long at = 0; at < n && status <= 0; at += chunk) {
            const long long m = std::min(chunk, n - at);
            // The callback is asked for consecutive ranges that run on through the planes, so
            // index xdim * ydim is the first value of the second plane.
            values(at, m, part.data());
            fits_write_img(f, TFLOAT, at + 1, m, part.data(), &status);
        }
    };
    return write_file(path, FLOAT_IMG, naxis_of(planes), job, fill);
}

bool copy_floats(const std::string& path, fitsfile* from, int planes, const WriteJob& job) {
    if (!from)
        return false;
    // Doubles are kept only when asked for; any other bitpix gives floats. `from` is read at its
    // current HDU and left open for the caller.
    const bool wide = job.options.bitpix == DOUBLE_IMG;
    auto fill = [&](fitsfile* f, int& status) {
        const long long n = (long long)job.xdim * job.ydim * planes;
        if (wide)
            copy_values<double>(from, f, TDOUBLE, n, status);
        else
            copy_values<float>(from, f, TFLOAT, n, status);
    };
    return write_file(path, wide ? DOUBLE_IMG : FLOAT_IMG, naxis_of(planes), job, fill);
}

} // namespace lufits
