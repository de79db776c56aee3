#include "lucam/luGcvt.h"
#include "luclip/luAviFile.h"
#include "lucore/luImageSequence.h"
#include "lufits/luFitsFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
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

void write_frame(const std::string& name, std::uint32_t* buffer, int w, int h,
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
    fits.saveToFile(name, buffer, &o);
}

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
    const std::unique_ptr<std::uint32_t[]> buffer(
        new (std::nothrow) std::uint32_t[std::size_t(w) * std::size_t(h)]);
    if (!buffer)
        return true;
    for (int i = 0; i < reader->frame_count(); ++i) {
        if (cancelled())
            return false;
        if (reader->select_frame(i) != i)
            continue;
        const AVIDLL_BITMAPINFOHEADER* dib = reader->frame_dib();
        if (!dib || !convert_frame(*dib, curve, w, h, buffer.get()))
            continue;
        write_frame(frame_name(out, options.basename, i), buffer.get(), w, h, comments,
                    options.exposure);
        step();
    }
    return true;
}
