#include "registration/luPixelCombine.h"

#include <algorithm>
#include <cmath>

namespace {

/// Values of a pixel that are at most this many are never clipped further.
constexpr int min_kept = 3;
constexpr int max_winsor_rounds = 10;

double mean_of(const float* v, int lo, int hi) {
    double s = 0.0;
    for (int i = lo; i < hi; ++i)
        s += v[i];
    return s / (hi - lo);
}

double sigma_of(const float* v, int lo, int hi) {
    const double m = mean_of(v, lo, hi);
    double s = 0.0;
    for (int i = lo; i < hi; ++i)
        s += (v[i] - m) * (v[i] - m);
    return hi - lo > 1 ? std::sqrt(s / (hi - lo - 1)) : 0.0;
}

/// Median of the sorted range [lo, hi).
double median_of(const float* v, int lo, int hi) {
    const int n = hi - lo, mid = lo + n / 2;
    return n % 2 ? v[mid] : 0.5 * (double(v[mid - 1]) + v[mid]);
}

/// Standard deviation of the sorted range [lo, hi) clamped to 1.5 sigma
/// about its median, repeated until it settles.
double winsor_sigma(const float* v, int lo, int hi) {
    const double median = median_of(v, lo, hi);
    double sigma = sigma_of(v, lo, hi);
    for (int round = 0; round < max_winsor_rounds && sigma > 0.0; ++round) {
        const double low = median - 1.5 * sigma, high = median + 1.5 * sigma;
        double s = 0.0, s2 = 0.0;
        for (int i = lo; i < hi; ++i) {
            const double c = std::clamp(double(v[i]), low, high);
            s += c;
            s2 += c * c;
        }
        const int n = hi - lo;
        const double var = (s2 - s * s / n) / (n - 1);
        const double next = 1.134 * std::sqrt(std::max(0.0, var));
        const bool settled = std::abs(next - sigma) <= 1e-4 * sigma;
        sigma = next;
        if (settled)
            break;
    }
    return sigma;
}

/// Drops values outside the kappa band about the median until none is
/// outside; the mean of what is kept.
float clipped_mean(const float* v, int n, const luStackMethodOptions& o, bool winsor) {
    int lo = 0, hi = n;
    while (hi - lo > min_kept) {
        const double median = median_of(v, lo, hi);
        const double sigma = winsor ? winsor_sigma(v, lo, hi) : sigma_of(v, lo, hi);
        const double low = median - o.kappa_low * sigma, high = median + o.kappa_high * sigma;
        int nlo = lo, nhi = hi;
        while (nlo < nhi && v[nlo] < low)
            ++nlo;
        while (nhi > nlo && v[nhi - 1] > high)
            --nhi;
        if (nlo == lo && nhi == hi)
            break;
        if (nhi - nlo < 1)
            break;
        lo = nlo;
        hi = nhi;
    }
    return float(mean_of(v, lo, hi));
}

} // namespace

float lu_combine_pixel(float* values, int n, const luStackMethodOptions& options) {
    switch (options.method) {
    case luStackMethod::sum:
    case luStackMethod::mean:
        return float(mean_of(values, 0, n));
    case luStackMethod::median:
        std::sort(values, values + n);
        return float(median_of(values, 0, n));
    case luStackMethod::sigma:
    case luStackMethod::winsor:
        std::sort(values, values + n);
        return clipped_mean(values, n, options, options.method == luStackMethod::winsor);
    }
    return 0.0f;
}
