#pragma once

#include "lucore/luCoreExport.h"

#include "lucore/luPixelOps.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

/// One pixel buffer with its gamma and scale state. Buffers of 8- and 16-bit
/// samples hold three interleaved samples per pixel (blue, green, red), a
/// buffer of 32-bit values one monochrome value per pixel.
template <class T, int C = (sizeof(T) == 4 ? 1 : 3)> class LUCORE_API luImageBuffer {
public:
    static constexpr int samples = C;

    luImageBuffer() = default;
    ~luImageBuffer() { reset(); }
    luImageBuffer(const luImageBuffer&) = delete;
    luImageBuffer& operator=(const luImageBuffer&) = delete;

    T* data() const { return m_data.get(); }
    int xdim() const { return m_xdim; }
    int ydim() const { return m_ydim; }
    double scale() const { return m_scale; }
    double gamma() const { return m_gamma; }
    double min() const { return m_min; }
    double max() const { return m_max; }
    std::size_t count() const {
        return m_data ? std::size_t(m_xdim) * std::size_t(m_ydim) * samples : 0;
    }

    /// Takes ownership of `data` (xdim x ydim pixels); no pristine copy, gamma and scale 1.0.
    void take(T* data, int xdim, int ydim, double min, double max) {
        m_data.reset(data);
        m_pristine.reset();
        m_xdim = data ? xdim : -1;
        m_ydim = data ? ydim : -1;
        m_scale = 1.0;
        m_gamma = 1.0;
        m_min = min;
        m_max = max;
    }

    /// Takes freshly loaded, unscaled pixels but keeps the recorded gamma, as a
    /// reload before a rescale needs.
    void reload(T* data, int xdim, int ydim) {
        const double g = m_gamma;
        take(data, xdim, ydim, m_min, m_max);
        if (g == 1.0)
            return; // take() left gamma 1.0: no pristine copy is needed yet
        m_gamma = -100.0;
        set_gamma(g);
    }

    void set_range(double min, double max) {
        m_min = min;
        m_max = max;
    }

    /// Makes the pristine copy when there is none.
    void keep_pristine() {
        if (m_pristine || !m_data)
            return;
        m_pristine.reset(new T[count()]);
        std::memcpy(m_pristine.get(), m_data.get(), count() * sizeof(T));
    }

    /// Makes the pristine copy the current buffer again and drops the copy.
    void restore_pristine() {
        if (m_pristine)
            m_data = std::move(m_pristine);
    }

    void reset() {
        m_data.reset();
        m_pristine.reset();
        m_xdim = -1;
        m_ydim = -1;
    }

    void set_gamma(double g) {
        if (g == m_gamma)
            return;
        m_gamma = g;
        if (!m_data)
            return;
        keep_pristine();
        if (g == 1.0) {
            std::memcpy(m_data.get(), m_pristine.get(), count() * sizeof(T));
            return;
        }
        lu_pixel::apply_gamma(m_pristine.get(), m_data.get(), count(), m_max, g);
    }

    /// Resamples the current (unscaled) pixels by s. The owner reloads the
    /// unscaled image first when the current scale is not 1.0.
    void set_scale(double s) {
        if (s == m_scale || !m_data)
            return;
        keep_pristine();
        int n = 0, m = 0;
        auto out = lu_pixel::resample<T, samples>(m_pristine.get(), m_xdim, m_ydim, s, n, m);
        if (!out)
            return;
        m_data = std::move(out);
        m_xdim = n;
        m_ydim = m;
        m_scale = s;
        m_pristine.reset();
        const double g = m_gamma;
        m_gamma = -100.0;
        set_gamma(g);
    }

private:
    std::unique_ptr<T[]> m_data;
    std::unique_ptr<T[]> m_pristine;
    int m_xdim = -1;
    int m_ydim = -1;
    double m_scale = 1.0;
    double m_gamma = 1.0;
    double m_min = 0.0;
    double m_max = static_cast<double>(std::numeric_limits<T>::max());
};
