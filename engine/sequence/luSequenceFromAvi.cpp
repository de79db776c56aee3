#include "lucam/luGcvt.h"
#include "luclip/luAviFile.h"
#include "lucore/luImageSequence.h"
#include "lufits/luFitsFile.h"
#include "model/luLookahead.h"
#include "sequence/luStagedOutputs.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <string>
#include <vector>

namespace {

/// Luminance weights of green, red and blue in thousandths.
constexpr unsigned weight_green = 587, weight_red = 299, weight_blue = 114;
constexpr unsigned max_luminance = 255 * 1000;

// The luminance of 24-bit rows is the inner loop of an export. GCC's -O2
// cost model leaves it scalar; an AVX2 clone, picked at load time where the
// CPU has it, runs it vectorised (same integer results).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define LU_VECTORISED                                                                              \
    __attribute__((target_clones("default", "avx2"), optimize("vect-cost-model=dynamic")))
#else
#define LU_VECTORISED
#endif

/// Luminance of n blue-green-red pixels, times k, in whole units.
LU_VECTORISED void linear_luminance(const unsigned char* src, std::uint32_t* dst, int n,
                                    unsigned k) {
    for (int x = 0; x < n; ++x, src += 3)
        dst[x] = (weight_green * src[1] + weight_red * src[2] + weight_blue * src[0]) * k / 1000u;
}

/// The output curve trunc(F * v^p), F = T / T^p, p = 1 / gamma, on the
/// luminance in thousandths, so that the weighted sum of a grey pixel is
/// exactly its value. A gamma of 1 is the identity, computed directly; any
/// other gamma is tabulated for every 8-bit luminance.
class ToneCurve {
public:
    ToneCurve(bool stretch16, double gamma) : m_scale(stretch16 ? 256 : 1), m_linear(gamma == 1.0) {
        if (m_linear)
            return;
        m_table.resize(max_luminance + 1);
        const double k = m_scale;
        const double top = 256.0 * k - 1.0;
        const double p = 1.0 / gamma;
        const double f = top / std::pow(top, p);
        for (unsigned l = 0; l <= max_luminance; ++l) {
            const double out = std::trunc(f * std::pow(double(l) * k / 1000.0, p));
            m_table[l] = out > 0.0 ? std::uint16_t(out < top ? out : top) : 0;
        }
    }

    /// The output values of n pixels of `bytes` bytes each (1 raw, 3 blue-green-red).
    void convert_row(const unsigned char* src, int bytes, std::uint32_t* dst, int n) const {
        if (m_linear && bytes == 3)
            linear_luminance(src, dst, n, m_scale);
        else if (m_linear)
            convert(src, bytes, dst, n, [k = m_scale](unsigned l) { return l * k / 1000u; });
        else
            convert(src, bytes, dst, n,
                    [t = m_table.data()](unsigned l) { return std::uint32_t(t[l]); });
    }

private:
    template <class Map>
    static void convert(const unsigned char* src, int bytes, std::uint32_t* dst, int n, Map map) {
        if (bytes == 3)
            for (int x = 0; x < n; ++x, src += 3)
                dst[x] = map(weight_green * src[1] + weight_red * src[2] + weight_blue * src[0]);
        else
            for (int x = 0; x < n; ++x)
                dst[x] = map(1000u * src[x]);
    }

    unsigned m_scale;
    bool m_linear;
    std::vector<std::uint16_t> m_table;
};

std::string gamma_comment(double gamma) {
    return "gamma=" + lu_gcvt(gamma, 4) + " (user_gamma=" + lu_gcvt(std::log(gamma), 4) + ")";
}

std::string channel_comment(int channel) {
    const char* name = channel == 0 ? "Grayscale" : channel == 1 ? "Raw_Y" : "unknown";
    return std::string("AVI_Channel=") + name;
}

std::string frame_name(const std::string& out, const std::string& basename, int i) {
    char number[16];
    std::snprintf(number, sizeof number, "_%04d.fit", i);
    return out + basename + number;
}

/// Converts a bottom-up 8- or 24-bit bitmap into w x h values, top row
/// first (what the bitmap does not cover is 0); false for any other depth.
bool convert_frame(const AVIDLL_BITMAPINFOHEADER& dib, const ToneCurve& curve, int w, int h,
                   std::uint32_t* buffer) {
    const int bytes = dib.biBitCount / 8;
    if ((dib.biBitCount != 8 && dib.biBitCount != 24) || dib.biWidth < 1 || dib.biHeight < 1)
        return false;
    const std::size_t row = (std::size_t(dib.biWidth) * bytes + 3) & ~std::size_t(3);
    const unsigned char* pixels = reinterpret_cast<const unsigned char*>(&dib) + dib.biSize +
                                  (dib.biBitCount == 8 ? 1024 : 0);
    const int rows = std::min(h, int(dib.biHeight));
    const int columns = std::min(w, int(dib.biWidth));
    if (rows < h || columns < w)
        std::memset(buffer, 0, std::size_t(w) * std::size_t(h) * sizeof *buffer);
    for (int y = 0; y < rows; ++y)
        curve.convert_row(pixels + std::size_t(dib.biHeight - 1 - y) * row, bytes,
                          buffer + std::size_t(y) * w, columns);
    return true;
}

/// The bytes of a packed 8- or 24-bit bitmap (header, palette, rows); 0 for
/// any other kind, which convert_frame refuses.
std::size_t dib_bytes(const AVIDLL_BITMAPINFOHEADER& dib) {
    if ((dib.biBitCount != 8 && dib.biBitCount != 24) || dib.biWidth < 1 || dib.biHeight < 1)
        return 0;
    const std::size_t row = (std::size_t(dib.biWidth) * (dib.biBitCount / 8) + 3) & ~std::size_t(3);
    return dib.biSize + (dib.biBitCount == 8 ? 1024 : 0) + row * std::size_t(dib.biHeight);
}

bool write_frame(const std::string& name, const std::uint32_t* buffer, int w, int h,
                 const std::string (&comments)[2], double exposure) {
    luFitsFile fits;
    fits.params().set_params(16, 2, w, h);
    for (const auto& comment : comments)
        fits.push_back("COMMENT", comment);
    luFitsFile::saveOptions o;
    o.bitpix = 20;
    o.blackLevel = -1.0;
    o.whiteLevel = -1.0;
    o.exposure = exposure;
    o.exposure_comment.clear();
    o.creator = "Lumkit";
    o.xbinning = 1;
    o.ybinning = 1;
    return fits.saveToFile(name, const_cast<std::uint32_t*>(buffer), &o);
}

/// One frame of an export: written under its staging name, or why not.
struct ExportedFrame {
    bool written = false;
    std::string failure;
    luStagedOutputs file{"exporting"};
};

/// Hands the reader to the frames in video order, one at a time: frames are
/// decoded in order while the ones before them are still being written.
class ReaderTurns {
public:
    explicit ReaderTurns(luAviFile& reader) : m_reader(reader) {}

    /// Runs `read` on the reader once every frame before `index` has had it.
    template <class Read> void in_turn(int index, Read read) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_turn == index; });
        struct Next {
            ReaderTurns& turns;
            ~Next() {
                ++turns.m_turn;
                turns.m_changed.notify_all();
            }
        } next{*this};
        read(m_reader);
    }

private:
    luAviFile& m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_turn = 0;
};

/// Pixel bytes of the frames written at once.
constexpr std::size_t frames_budget = std::size_t(64) << 20;

} // namespace

bool luImageSequence::AviExport(const std::string& avi, const AviExportOptions& options,
                                const std::string& out) {
    std::unique_ptr<luAviFile> reader(luAviFile::open(avi));
    if (!reader || !reader->is_valid()) {
        message("Could not read AVI file: " + avi);
        return false;
    }
    reader->set_raw_mode(options.channel == 1);
    const ToneCurve curve(options.stretch16, options.gamma);
    const std::string comments[2] = {gamma_comment(options.gamma),
                                     channel_comment(options.channel)};
    const int w = reader->width(), h = reader->height();
    if (w < 1 || h < 1)
        return true;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    ReaderTurns turns(*reader);
    auto work = [&](int i) {
        ExportedFrame frame;
        // The reader's bitmap is copied in turn and converted after, while
        // the next frame is being decoded.
        std::unique_ptr<std::uint32_t[]> dib_copy;
        turns.in_turn(i, [&](luAviFile& video) {
            const AVIDLL_BITMAPINFOHEADER* dib =
                video.select_frame(i) == i ? video.frame_dib() : nullptr;
            const std::size_t bytes = dib ? dib_bytes(*dib) : 0;
            if (bytes > 0)
                dib_copy.reset(new (std::nothrow) std::uint32_t[(bytes + 3) / 4]);
            if (dib_copy)
                std::memcpy(dib_copy.get(), dib, bytes);
        });
        const auto* dib = reinterpret_cast<const AVIDLL_BITMAPINFOHEADER*>(dib_copy.get());
        std::unique_ptr<std::uint32_t[]> buffer(new (std::nothrow) std::uint32_t[n]);
        if (!dib || !buffer || !convert_frame(*dib, curve, w, h, buffer.get()))
            return frame;
        const std::string name = frame_name(out, options.basename, i);
        const std::string staged = frame.file.add(name);
        frame.written = lu_checked_save(name, frame.failure, [&] {
            return write_frame(staged, buffer.get(), w, h, comments, options.exposure);
        });
        if (!frame.written)
            frame.file.forget_last();
        return frame;
    };
    std::vector<int> frames(std::size_t(std::max(reader->frame_count(), 0)));
    std::iota(frames.begin(), frames.end(), 0);
    luLookahead<ExportedFrame, std::vector<int>::const_iterator, decltype(work)> ahead(
        frames.begin(), frames.end(), lu_items_ahead(n * sizeof(std::uint32_t), frames_budget),
        work);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (cancelled())
            return false;
        ExportedFrame frame = ahead.next();
        if (frame.written && !frame.file.place(frame.failure))
            frame.written = false;
        if (!frame.failure.empty())
            message(frame.failure);
        if (frame.written)
            step();
    }
    return true;
}
