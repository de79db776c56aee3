/*
 * Stacks frames with a per-pixel combining method that needs all values of a pixel at once,
 * without holding all frames in memory. In the first pass, add() resamples each frame onto the
 * reference grid, measures its level and writes it as a FITS file in a temporary folder. In the
 * second, finish() reads those files back in bands of rows, combines each pixel across the frames
 * and saves the result. Aligned files are then renamed to their lasting names if wanted; what
 * remains goes with the folder. A failed write in add() blocks everything after it.
 */
#include "registration/luRejectionStack.h"

#include "lucore/luImageFileProxy.h"
#include "lucore/luSaveCheck.h"
#include "registration/luFrameWork.h"
#include "registration/luPixelCombine.h"

#include <fitsio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

/// Bytes of aligned rows, over all frames, held at once while combining.
constexpr std::size_t band_bytes = std::size_t(64) << 20;
/// At most this many pixels of a frame are sampled for its median and MAD.
constexpr std::size_t level_samples = std::size_t(1) << 18;
constexpr unsigned max_threads = 16;

/// A frame's median and median absolute deviation.
struct Level {
    double median = 0.0;
    double mad = 0.0;
};

/// An aligned frame on disk and the linear map that brings it to the
/// reference's level.
struct AlignedFile {
    // Where the frame lies during the run, inside the temporary folder; keep_as is the name it
    // gets only if aligned frames are to be kept.
    std::string temp;
    std::string keep_as;
    // The file holds the values before this map. It is applied while combining, so aligned frames
    // that are kept are not normalised.
    double scale = 1.0;
    double offset = 0.0;
};

/// A fresh folder beside the stack for the aligned frames; removed with its
/// contents when the run ends, however it ends.
class TempFolder {
public:
    explicit TempFolder(const std::string& stacked) {
        const fs::path out(stacked);
        // A bare file name has no parent path, so the current folder is used. Staying beside the
        // stack lets keep_aligned() move files by a plain rename.
        const fs::path dir = out.parent_path().empty() ? fs::path(".") : out.parent_path();
        std::string pattern = (dir / ("." + out.filename().string() + ".aligned-XXXXXX")).string();
        // mkdtemp() replaces the X's in place, so pattern holds the real folder name afterwards.
        // On failure m_path stays empty and the first usable frame given to add() reports the
        // error.
        if (mkdtemp(pattern.data()))
            m_path = pattern;
        else
            m_error = errno;
    }
    ~TempFolder() {
        // The error_code overload is used so that a failed removal does not throw out of the
        // destructor.
        std::error_code ec;
        if (!m_path.empty())
            fs::remove_all(m_path, ec);
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // needs it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }
    int error() const { return m_error; }

private:
    std::string m_path;
    int m_error = 0;
};

/// Runs work(k) for k in [0, parts), each on its own thread where one is to be had.
template <class Work> void run_parallel(int parts, Work work) {
    std::vector<std::thread> pool;
    for (int k = 0; k < parts; ++k) {
        try {
            pool.emplace_back(work, k);
        } catch (const std::system_error&) {
            // When no thread can be started, the part runs here on the calling thread, so every
            // part is still done.
            work(k);
        }
    }
    // The callers' lambdas capture locals by reference, so all threads must end before this
    // returns.
    for (std::thread& t : pool)
        t.join();
}

int thread_count() {
    // hardware_concurrency() may return 0 when the count is unknown; the lower bound turns that
    // into 1.
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, max_threads));
}

std::string fits_failure(const std::string& path, int status, int error) {
    // A reason drawn from the path and errno is preferred; the CFITSIO status text serves only
    // when there is none.
    std::string reason = lu_write_reason(path, error);
    if (reason.empty()) {
        char text[FLEN_STATUS] = {};
        fits_get_errstatus(status, text);
        reason = text;
    }
    return "could not write " + path + ": " + reason;
}

/// Writes xdim x ydim floats as a FITS image; the failure text, or "".
std::string write_floats(const std::string& path, const float* pixels, int xdim, int ydim) {
    // Cleared so that an old errno is not reported as the cause of a failure here.
    errno = 0;
    fitsfile* f = nullptr;
    int status = 0;
    long axes[2] = {xdim, ydim};
    // The diskfile call takes the path literally, so brackets in a name are not read as CFITSIO's
    // extended syntax. Each call does nothing once status is set, which is why it is checked only
    // at the end.
    fits_create_diskfile(&f, path.c_str(), &status);
    fits_create_img(f, FLOAT_IMG, 2, axes, &status);
    fits_write_img(f, TFLOAT, 1, LONGLONG(xdim) * ydim, const_cast<float*>(pixels), &status);
    // Kept now because closing the file may change errno.
    const int error = errno;
    // Closing can still write buffered data, so its failure counts too, but it has its own status
    // so that an earlier error is the one reported.
    int closing = 0;
    if (f)
        fits_close_file(f, &closing);
    if (status == 0)
        status = closing;
    return status ? fits_failure(path, status, error ? error : errno) : std::string();
}

/// Resamples the w x h frame onto the xdim x ydim reference grid through t
/// (frame to reference) by bilinear interpolation at every reference pixel
/// centre; NaN where the frame does not reach. Unlike the sum's spread no
/// share is truncated, so a frame on the reference's pointing comes back as
/// it was.
void warp_rows(const std::uint32_t* src, int w, int h, const luTransform& t, float* out, int xdim,
               int first, int end) {
    // Determinant of the map's linear part, used to invert it: each output pixel asks where it
    // came from in the frame, so no output pixel is left unset.
    const double det = t.a() * t.e() - t.b() * t.d();
    const float none = std::numeric_limits<float>::quiet_NaN();
    for (int y = first; y < end; ++y) {
        float* row = out + std::size_t(y) * xdim;
        for (int x = 0; x < xdim; ++x) {
            // Pixel i has its centre at i + 0.5. With a pure shift of c = 2.25, x = 10 gives X =
            // 8.25 and sx = 7.75, that is a quarter of pixel 7 and three quarters of pixel 8.
            const double X = x + 0.5 - t.c(), Y = y + 0.5 - t.f();
            const double sx = (t.e() * X - t.b() * Y) / det - 0.5;
            const double sy = (t.a() * Y - t.d() * X) / det - 0.5;
            // The negated form also catches NaN, which fails every comparison, so a map that
            // cannot be inverted yields NaN pixels instead of a bad index.
            if (!(sx >= 0.0 && sx <= w - 1.0 && sy >= 0.0 && sy <= h - 1.0)) {
                row[x] = none;
                continue;
            }
            // On the last column sx is w - 1, so j is held at w - 2 and fx becomes 1; p[1] and p[w
            // + 1] then stay inside the frame. This needs w and h of at least 2, which add()
            // ensures.
            const int j = std::min(int(sx), w - 2), i = std::min(int(sy), h - 2);
            const double fx = sx - j, fy = sy - i;
            const std::uint32_t* p = src + std::size_t(i) * w + j;
            const double top = p[0] + fx * (double(p[1]) - p[0]);
            const double bottom = p[w] + fx * (double(p[w + 1]) - p[w]);
            row[x] = float(top + fy * (bottom - top));
        }
    }
}

void warp(const std::uint32_t* src, int w, int h, const luTransform& t, float* out, int xdim,
          int ydim) {
    const int threads = std::min(thread_count(), ydim);
    run_parallel(threads, [&](int part) {
        // Neighbouring parts share their bounds, so no row is missed or done twice: 10 rows on 4
        // threads split at 0, 2, 5, 7 and 10. The 64-bit product cannot overflow.
        warp_rows(src, w, h, t, out, xdim, int(std::int64_t(ydim) * part / threads),
                  int(std::int64_t(ydim) * (part + 1) / threads));
    });
}

double median_in_place(std::vector<float>& v) {
    if (v.empty())
        return 0.0;
    // For an even count this is the upper of the two middle values. The vector is left reordered.
    const auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

Level level_of(const float* pixels, std::size_t n) {
    // Pixels are taken evenly over the whole frame: 24,000,000 pixels give a stride of 91.
    const std::size_t stride = std::max<std::size_t>(1, n / level_samples);
    std::vector<float> sample;
    sample.reserve(n / stride + 1);
    // Pixels the frame does not reach are NaN and are left out, so the level describes only the
    // covered area.
    for (std::size_t i = 0; i < n; i += stride)
        if (!std::isnan(pixels[i]))
            sample.push_back(pixels[i]);
    Level level;
    level.median = median_in_place(sample);
    // The sample is overwritten with its deviations; its changed order does not matter to a
    // median.
    for (float& s : sample)
        s = float(std::abs(s - level.median));
    level.mad = median_in_place(sample);
    return level;
}

/// The map v -> scale v + offset that brings a frame of level `l` to `ref`.
void set_norm(AlignedFile& file, const Level& l, const Level& ref, luStackNorm norm) {
    switch (norm) {
    case luStackNorm::none:
        break;
    case luStackNorm::add:
        file.offset = ref.median - l.median;
        break;
    case luStackNorm::mul:
        // A median of 0 or less gives no usable ratio, so the scale stays 1.
        file.scale = l.median > 0.0 ? ref.median / l.median : 1.0;
        break;
    case luStackNorm::addscale:
        file.scale = l.mad > 0.0 ? ref.mad / l.mad : 1.0;
        // With the reference at median 1000 and MAD 20 and the frame at 1200 and 40, scale is 0.5
        // and offset 400; a pixel of 1280 becomes 1040, two reference MADs above the median as it
        // was two of its own.
        file.offset = ref.median - file.scale * l.median;
        break;
    }
}

std::string aligned_name(const std::string& stacked, const std::string& frame) {
    const fs::path out(stacked), in(frame);
    return (out.parent_path() / (in.stem().string() + "_alg" + out.extension().string())).string();
}

} // namespace

/// The run's state between its two passes.
class luRejectionRun::State {
public:
    State(const std::string& stacked, const luImageMatcher::MatcherOptions& options,
          const luStackMethodOptions& method, luProcessCallback* callback, int xdim, int ydim)
        : m_stacked(stacked), m_options(options), m_method(method), m_callback(callback),
          m_temp(stacked), m_xdim(xdim), m_ydim(ydim) {}

    std::string add(const luLoadedFrame& frame, const luTransform& t, const std::string& source);
    bool finish(std::size_t frames, std::string& failure);
    luStackHistory& history() { return m_history; }

private:
    void message(const std::string& text) {
        if (m_callback)
            m_callback->message(text);
    }
    bool cancelled() { return m_callback && m_callback->cancelled(); }
    bool combine();
    bool save(std::size_t frames, std::string& failure);
    void combine_band(const std::vector<float>& band, int first, int rows);
    bool keep_aligned(std::string& failure);

    std::string m_stacked;
    luImageMatcher::MatcherOptions m_options;
    luStackMethodOptions m_method;
    luProcessCallback* m_callback;
    TempFolder m_temp;
    int m_xdim = 0;
    int m_ydim = 0;
    std::vector<AlignedFile> m_files;
    luStackHistory m_history;
    // Level of the first frame accepted by add(); the others are brought to it, so the order of
    // the calls matters.
    Level m_reference;
    double m_exposure = 0.0;
    bool m_has_exposure = false;
    bool m_failed = false; ///< an aligned frame could not be written
    // Filled by combine() and handed on by save(), which leaves it empty.
    std::unique_ptr<std::uint32_t[]> m_result;
};

std::string luRejectionRun::State::add(const luLoadedFrame& frame, const luTransform& t,
                                       const std::string& source) {
    // After a failure further frames are ignored with an empty text, so the caller gets the reason
    // only once.
    if (m_failed || !frame.file || !frame.mono || frame.width <= 0 || frame.height <= 0)
        return {};
    if (m_temp.path().empty()) {
        m_failed = true;
        return "could not create a folder for the aligned frames beside " + m_stacked + ": " +
               std::strerror(m_temp.error());
    }
    const std::size_t n = std::size_t(m_xdim) * m_ydim;
    std::unique_ptr<float[]> pixels(new float[n]);
    if (frame.width >= 2 && frame.height >= 2)
        warp(frame.mono, frame.width, frame.height, t, pixels.get(), m_xdim, m_ydim);
    else
        std::fill(pixels.get(), pixels.get() + n, std::numeric_limits<float>::quiet_NaN());
    AlignedFile file;
    // The index is unique because a frame joins m_files only once written, and a failed write
    // stops all later ones.
    file.temp = m_temp.path() + "/" + std::to_string(m_files.size()) + ".fit";
    file.keep_as = aligned_name(m_stacked, source);
    const Level level = level_of(pixels.get(), n);
    if (m_files.empty())
        m_reference = level;
    set_norm(file, level, m_reference, m_method.norm);
    const std::string failure = write_floats(file.temp, pixels.get(), m_xdim, m_ydim);
    if (!failure.empty()) {
        m_failed = true;
        return failure;
    }
    if (frame.exposure >= 0.0) {
        m_exposure += frame.exposure;
        m_has_exposure = true;
    }
    // Reached only after a complete write, so combine() can expect a finished file behind each
    // entry.
    m_files.push_back(file);
    return {};
}

namespace {

/// The aligned files, open for reading; closed with the object.
class BandReader {
public:
    explicit BandReader(const std::vector<AlignedFile>& files) {
        for (const AlignedFile& file : files) {
            fitsfile* f = nullptr;
            int status = 0;
            fits_open_diskfile(&f, file.temp.c_str(), READONLY, &status);
            if (status) {
                m_failed = file.temp;
                // Files opened before the failure are already in m_files, and the destructor
                // closes them.
                return;
            }
            m_files.push_back(f);
        }
    }
    ~BandReader() {
        for (fitsfile* f : m_files) {
            int status = 0;
            fits_close_file(f, &status);
        }
    }
    BandReader(const BandReader&) = delete;
    BandReader& operator=(const BandReader&) = delete;

    const std::string& failed() const { return m_failed; }

    /// Reads `count` pixels from pixel `first` (0-based) of every file, file
    /// k's at band + k * stride; false when a read fails.
    bool read(std::vector<float>& band, std::size_t stride, LONGLONG first, LONGLONG count) {
        const int n = int(m_files.size()), threads = std::min(thread_count(), n);
        std::vector<int> status(std::size_t(threads), 0);
        run_parallel(threads, [&](int part) {
            // File k belongs to one thread alone, so no file handle is shared: with 10 files on 4
            // threads, part 1 reads files 1, 5 and 9. Each part also has its own status slot, and
            // after an error its later reads do nothing.
            for (int k = part; k < n; k += threads) {
                int anynul = 0;
                // CFITSIO counts pixels from 1. The null pointer turns off its null checking, so
                // NaN pixels arrive as NaN and can be skipped when combining.
                fits_read_img(m_files[std::size_t(k)], TFLOAT, first + 1, count, nullptr,
                              band.data() + std::size_t(k) * stride, &anynul,
                              &status[std::size_t(part)]);
            }
        });
        return std::all_of(status.begin(), status.end(), [](int s) { return s == 0; });
    }

private:
    std::vector<fitsfile*> m_files;
    std::string m_failed;
};

} // namespace

bool luRejectionRun::State::combine() {
    BandReader reader(m_files);
    if (!reader.failed().empty()) {
        message("cannot read the aligned frame " + reader.failed());
        return false;
    }
    // n is at least 1, as finish() turns away a run without frames; otherwise row_bytes would be 0
    // and the division below would fail.
    const std::size_t n = m_files.size(), row_bytes = std::size_t(m_xdim) * sizeof(float) * n;
    // For 50 frames 6000 pixels wide, one row of all frames takes 1,200,000 bytes, so 55 rows fit
    // in 64 MiB. At least one row is read even if it exceeds the limit.
    const int rows = int(std::clamp<std::size_t>(band_bytes / row_bytes, 1, std::size_t(m_ydim)));
    const std::size_t stride = std::size_t(rows) * m_xdim;
    std::vector<float> band(stride * n);
    m_result.reset(new std::uint32_t[std::size_t(m_xdim) * m_ydim]);
    for (int first = 0; first < m_ydim; first += rows) {
        if (cancelled())
            return false;
        // The last band may be shorter, but each file's block keeps its place in the buffer
        // because stride does not change.
        const int count = std::min(rows, m_ydim - first);
        if (!reader.read(band, stride, LONGLONG(first) * m_xdim, LONGLONG(count) * m_xdim)) {
            message("cannot read the aligned frames back from " + m_temp.path());
            return false;
        }
        combine_band(band, first, count);
    }
    return true;
}

void luRejectionRun::State::combine_band(const std::vector<float>& band, int first, int rows) {
    const std::size_t n = m_files.size(), pixels = std::size_t(rows) * m_xdim;
    // Taken from the buffer size, not from rows, since a short last band still has its blocks
    // spaced for a full one.
    const std::size_t stride = band.size() / n;
    std::uint32_t* out = m_result.get() + std::size_t(first) * m_xdim;
    const int threads = thread_count();
    run_parallel(threads, [&](int part) {
        // One buffer per thread, because lu_combine_pixel() may sort it in place.
        std::vector<float> values(n);
        const std::size_t begin = pixels * part / threads, end = pixels * (part + 1) / threads;
        for (std::size_t i = begin; i < end; ++i) {
            int m = 0;
            for (std::size_t k = 0; k < n; ++k) {
                const float v = band[k * stride + i];
                // Covered values are packed at the front, so m counts the frames that reach this
                // pixel, which may be fewer than n.
                if (!std::isnan(v))
                    values[std::size_t(m++)] = float(m_files[k].scale * v + m_files[k].offset);
            }
            // lu_combine_pixel() needs at least one value, so a pixel no frame reaches is set to 0
            // here.
            const double c = m ? lu_combine_pixel(values.data(), m, m_method) : 0.0;
            // An offset can push a value below 0; clamping first keeps the conversion to unsigned
            // within range.
            out[i] = std::uint32_t(std::lround(std::clamp(c, 0.0, 4294967295.0)));
        }
    });
}

bool luRejectionRun::State::save(std::size_t frames, std::string& failure) {
    const std::size_t n = std::size_t(m_xdim) * m_ydim;
    // The maximum must be found before adopt_image() below takes the pixels.
    const std::uint32_t top = *std::max_element(m_result.get(), m_result.get() + n);
    luImageOptions save_options(0.0, m_options.save_normalised() ? double(top) : 0.0,
                                m_options.bitpix());
    if (m_has_exposure) {
        const std::string comment = "[seconds] Sum of " + std::to_string(frames) + " exposures.";
        save_options.set_exposure(m_exposure, comment.c_str());
    }
    luImageFileProxy stack;
    stack.proxy_body()->adopt_image(std::move(m_result), m_xdim, m_ydim);
    m_history.stamp(stack, frames);
    return lu_checked_save(m_stacked, failure,
                           [&] { return stack.save(m_stacked, &save_options); });
}

bool luRejectionRun::State::keep_aligned(std::string& failure) {
    for (const AlignedFile& file : m_files) {
        std::error_code ec;
        // A renamed file has left the temporary folder and so survives its removal. A failure does
        // not stop the loop: the other frames are still kept, and the first error is the one
        // reported.
        fs::rename(file.temp, file.keep_as, ec);
        if (ec && failure.empty())
            failure = "could not write " + file.keep_as + ": " + ec.message();
    }
    return failure.empty();
}

bool luRejectionRun::State::finish(std::size_t frames, std::string& failure) {
    // A write failure has already been returned by add(), so failure is left untouched here.
    if (m_failed || m_files.empty())
        return false;
    // Combining comes before keep_aligned(), which moves away the very files that combine() reads.
    // If it fails or is cancelled, no aligned frames are kept either.
    if (m_options.save_stacked() && !(combine() && save(frames, failure)))
        return false;
    return !m_options.save_aligned() || keep_aligned(failure);
}

luRejectionRun::luRejectionRun(const luImageMatcher::MatcherOptions& options,
                               const luStackMethodOptions& method, const std::string& stacked,
                               int xdim, int ydim, luProcessCallback* callback)
    : m_state(std::make_unique<State>(stacked, options, method, callback, xdim, ydim)) {}

// Defined here, where State is complete, as the unique_ptr needs that to delete it. Destroying
// State also removes the temporary folder.
luRejectionRun::~luRejectionRun() = default;

std::string luRejectionRun::add(const luLoadedFrame& frame, const luTransform& t,
                                const std::string& path) {
    return m_state->add(frame, t, path);
}

luStackHistory& luRejectionRun::history() {
    return m_state->history();
}

bool luRejectionRun::finish(std::size_t frames, std::string& failure) {
    return m_state->finish(frames, failure);
}
