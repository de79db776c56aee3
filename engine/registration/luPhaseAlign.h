#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

struct luFftEntry;

/// Finds the translation of frames against a reference by global phase
/// correlation, for frames without point stars (the Sun, the Moon,
/// planets). The whole-pixel shift is the peak of the inverse transform of
/// the normalised cross-power spectrum; the fraction comes from a weighted
/// least-squares fit of the cross-power phase over the low frequencies,
/// where the disc carries its signal. The median of a frame's outermost
/// pixels is taken off and the frame tapered towards its borders first.
class luPhaseAlign {
public:
    /// The reference frame's w x h monochrome pixels, 32-bit two's complement
    /// when `is_signed`.
    luPhaseAlign(const std::uint32_t* reference, int w, int h, bool is_signed = false);

    /// False when the reference has no structure to correlate against.
    bool valid() const { return m_valid; }

    /// Empty when the transforms can be made, else why their module could
    /// not be loaded.
    static std::string missing();

    /// Where the frame's content lies relative to the reference: the frame
    /// shows at (x + dx, y + dy) what the reference shows at (x, y). False
    /// for a frame of another size or without structure.
    bool shift(const std::uint32_t* frame, int w, int h, double& dx, double& dy,
               bool is_signed = false) const;

private:
    using spectrum = std::vector<std::complex<float>>;
    bool transform(const std::uint32_t* pixels, bool is_signed, spectrum& out) const;
    void whole_pixel_peak(const spectrum& cross, double& dx, double& dy) const;
    void refine(const spectrum& cross, double& dx, double& dy) const;

    const luFftEntry* m_fft = nullptr;
    int m_w;
    int m_h;
    std::vector<float> m_taper_x;
    std::vector<float> m_taper_y;
    spectrum m_reference;
    bool m_valid = false;
};
