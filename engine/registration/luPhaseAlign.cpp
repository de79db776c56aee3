/*
 * Measures how far a frame is shifted against a reference by comparing their Fourier phases. The
 * constructor prepares the tapers and stores the reference's spectrum; shift() sends each frame
 * through the same transform() and multiplies the two spectra. whole_pixel_peak() turns that
 * product into a whole-pixel estimate, which refine() then corrects by fractions. The order
 * matters, because the fit reads phases that wrap and needs a start close to the answer.
 */
#include "registration/luPhaseAlign.h"

#include "fft/luFftEntry.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace {

/// Memory of the transforms, from the FFT module.
template <class T> class fft_buffer {
public:
    fft_buffer(const luFftEntry& fft, std::size_t count)
        : m_fft(fft), m_p(static_cast<T*>(fft.alloc(count * sizeof(T)))) {}
    ~fft_buffer() { m_fft.release(m_p); }
    fft_buffer(const fft_buffer&) = delete;
    fft_buffer& operator=(const fft_buffer&) = delete;
    T* get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    // Held by reference, so the FFT entry must outlive the buffer; the same entry has to release
    // what it allocated.
    const luFftEntry& m_fft;
    T* m_p;
};

/// Fraction of each side over which the frame is tapered to 0.
constexpr double taper_fraction = 0.125;
/// The phase fit uses frequencies up to this fraction of the sampling rate.
constexpr double fit_band = 0.125;
constexpr int refine_rounds = 3;

/// 1 inside, falling as a half cosine to 0 over the outer eighth of each end.
std::vector<float> taper(int n) {
    std::vector<float> t(std::size_t(n), 1.0f);
    const int edge = std::max(1, int(n * taper_fraction));
    for (int i = 0; i < edge && i < n; ++i) {
        // For n = 64 the edge is 8 samples, and the weights rise from about 0.01 at i = 0 to about
        // 0.99 at i = 7, mirrored at the other end.
        const float v = float(0.5 - 0.5 * std::cos(std::numbers::pi * (i + 0.5) / edge));
        t[std::size_t(i)] = std::min(t[std::size_t(i)], v);
        t[std::size_t(n - 1 - i)] = std::min(t[std::size_t(n - 1 - i)], v);
    }
    return t;
}

/// The median of the outermost rows and columns: the sky around a disc.
/// Taken off before tapering, it leaves the taper no edge of its own that
/// stays put while the disc moves.
double border_median(const std::uint32_t* p, int w, int h, bool is_signed) {
    // Corners are counted with the rows, so the columns add only h - 2 pixels each: an 8 x 8 frame
    // has 16 + 12 = 28.
    std::vector<double> border(2 * std::size_t(w) + 2 * std::size_t(std::max(h - 2, 0)));
    std::size_t k = 0;
    auto take = [&](std::size_t i) {
        border[k++] = is_signed ? double(static_cast<std::int32_t>(p[i])) : double(p[i]);
    };
    for (int x = 0; x < w; ++x) {
        take(std::size_t(x));
        take(std::size_t(h - 1) * w + x);
    }
    for (int y = 1; y < h - 1; ++y) {
        take(std::size_t(y) * w);
        take(std::size_t(y) * w + w - 1);
    }
    const auto mid = border.begin() + std::ptrdiff_t(border.size() / 2);
    std::nth_element(border.begin(), mid, border.end());
    return *mid;
}

/// The signed frequency of index k of an n-point transform.
int signed_frequency(int k, int n) {
    // Indices past the middle stand for negative values: with n = 100, 3 stays 3 and 98 becomes
    // -2.
    return k <= n / 2 ? k : k - n;
}

} // namespace

// The tapers are built before the size is checked, so a negative size is clamped to 0 here rather
// than becoming a huge vector length.
luPhaseAlign::luPhaseAlign(const std::uint32_t* reference, int w, int h, bool is_signed)
    : m_w(w), m_h(h), m_taper_x(taper(std::max(w, 0))), m_taper_y(taper(std::max(h, 0))) {
    std::string problem;
    m_fft = lu_fft(problem);
    // transform() uses m_fft and both tapers, so it comes last, and the tests before it keep it
    // from running without a module or on a tiny frame.
    m_valid =
        m_fft && reference && w >= 8 && h >= 8 && transform(reference, is_signed, m_reference);
}

std::string luPhaseAlign::missing() {
    std::string problem;
    return lu_fft(problem) ? std::string()
                           : "the Fourier transform module is missing (" + problem + ")";
}

bool luPhaseAlign::transform(const std::uint32_t* pixels, bool is_signed, spectrum& out) const {
    // A real image needs only m_w / 2 + 1 columns of its spectrum, since the others are their
    // mirrored conjugates. A width of 8 gives 5 columns.
    const std::size_t n = std::size_t(m_w) * m_h, half = std::size_t(m_w / 2 + 1) * m_h;
    const double level = border_median(pixels, m_w, m_h, is_signed);
    fft_buffer<float> in(*m_fft, n);
    fft_buffer<std::complex<float>> spec(*m_fft, half);
    if (!in || !spec)
        return false;
    bool structure = false;
    for (int y = 0; y < m_h; ++y)
        for (int x = 0; x < m_w; ++x) {
            const std::size_t i = std::size_t(y) * m_w + x;
            const double p = is_signed ? double(static_cast<std::int32_t>(pixels[i])) : pixels[i];
            const double v = p - level;
            // A frame equal to its border level everywhere would transform to zeros, which have no
            // phase to compare.
            structure = structure || v != 0.0;
            in.get()[i] = float(v * m_taper_x[std::size_t(x)] * m_taper_y[std::size_t(y)]);
        }
    if (!structure)
        return false;
    if (!m_fft->forward(m_h, m_w, in.get(), spec.get()))
        return false;
    out.assign(spec.get(), spec.get() + half);
    return true;
}

bool luPhaseAlign::shift(const std::uint32_t* frame, int w, int h, double& dx, double& dy,
                         bool is_signed) const {
    if (!m_valid || !frame || w != m_w || h != m_h)
        return false;
    spectrum cross;
    if (!transform(frame, is_signed, cross))
        return false;
    // With this order of factors, a frame moved by (dx, dy) leaves a phase of -(a dx + b dy) at
    // angular frequency (a, b), and the inverse transform peaks at +(dx, dy).
    for (std::size_t i = 0; i < cross.size(); ++i)
        cross[i] = std::conj(m_reference[i]) * cross[i];
    whole_pixel_peak(cross, dx, dy);
    refine(cross, dx, dy);
    return std::isfinite(dx) && std::isfinite(dy);
}

void luPhaseAlign::whole_pixel_peak(const spectrum& cross, double& dx, double& dy) const {
    const std::size_t n = std::size_t(m_w) * m_h;
    fft_buffer<std::complex<float>> spec(*m_fft, cross.size());
    fft_buffer<float> out(*m_fft, n);
    // Set before any early return, because refine() adds its corrections to these values.
    dx = dy = 0.0;
    if (!spec || !out)
        return;
    std::complex<float>* c = spec.get();
    for (std::size_t i = 0; i < cross.size(); ++i) {
        const float m = std::abs(cross[i]);
        // Dividing by the magnitude keeps only the phase, so strong frequencies do not blur the
        // peak. Zero entries stay zero to avoid 0 / 0.
        c[i] = m > 0.0f ? cross[i] / m : std::complex<float>(0.0f);
    }
    if (!m_fft->inverse(m_h, m_w, spec.get(), out.get()))
        return;
    const std::size_t peak = std::size_t(std::max_element(out.get(), out.get() + n) - out.get());
    // In a frame 100 wide, peak index 398 is column 98 of row 3, which gives dx = -2 and dy = 3.
    dx = signed_frequency(int(peak % std::size_t(m_w)), m_w);
    dy = signed_frequency(int(peak / std::size_t(m_w)), m_h);
}

void luPhaseAlign::refine(const spectrum& cross, double& dx, double& dy) const {
    // Only non-negative kx are stored, so the band covers kx from 0 to kx_max but fy on both sides
    // of 0. A width of 100 gives kx_max = 12.
    const int kx_max = std::max(1, int(m_w * fit_band)), ky_max = std::max(1, int(m_h * fit_band));
    const int stride = m_w / 2 + 1;
    for (int round = 0; round < refine_rounds; ++round) {
        double saa = 0, sab = 0, sbb = 0, sap = 0, sbp = 0;
        for (int ky = 0; ky < m_h; ++ky) {
            const int fy = signed_frequency(ky, m_h);
            if (std::abs(fy) > ky_max)
                continue;
            const double b = 2.0 * std::numbers::pi * fy / m_h;
            for (int kx = 0; kx <= kx_max && kx < stride; ++kx) {
                // The zero frequency has the same phase whatever the shift, so it says nothing
                // about it.
                if (kx == 0 && fy == 0)
                    continue;
                const double a = 2.0 * std::numbers::pi * kx / m_w;
                const std::complex<double> c(cross[std::size_t(ky) * stride + kx]);
                const double w = std::abs(c);
                if (w <= 0.0)
                    continue;
                // What is left of the phase once the estimate is taken out.
                const double phase = std::arg(c * std::polar(1.0, a * dx + b * dy));
                saa += w * a * a;
                sab += w * a * b;
                sbb += w * b * b;
                sap += w * a * phase;
                sbp += w * b * phase;
            }
        }
        // The 2 x 2 system can be solved only if the frequencies used span both directions.
        // Written this way the test also stops on NaN, leaving the estimate as it stands.
        const double det = saa * sbb - sab * sab;
        if (!(det > 0.0))
            return;
        // The minus sign follows from the residual phase being -(a ddx + b ddy) for a remaining
        // shift (ddx, ddy).
        dx += -(sbb * sap - sab * sbp) / det;
        dy += -(saa * sbp - sab * sap) / det;
    }
}
