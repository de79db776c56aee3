#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace starfield {

/// Mixes a seed with a purpose and an index into an independent stream seed.
inline std::uint64_t splitmix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

/// xoshiro256** with Gaussian and Poisson draws; one object per stream.
class Random {
public:
    Random(std::uint64_t seed, std::uint64_t purpose, std::uint64_t index) {
        std::uint64_t x = splitmix(splitmix(splitmix(seed) ^ purpose) ^ index);
        for (auto& s : m_s) {
            x = splitmix(x);
            s = x;
        }
    }

    std::uint64_t next() {
        const std::uint64_t result = rotl(m_s[1] * 5, 7) * 9;
        const std::uint64_t t = m_s[1] << 17;
        m_s[2] ^= m_s[0];
        m_s[3] ^= m_s[1];
        m_s[1] ^= m_s[2];
        m_s[0] ^= m_s[3];
        m_s[2] ^= t;
        m_s[3] = rotl(m_s[3], 45);
        return result;
    }

    /// Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    /// Uniform integer in [0, n).
    std::uint64_t below(std::uint64_t n) { return static_cast<std::uint64_t>(uniform() * n); }

    /// Standard normal (Box-Muller, the second value of a pair kept for the next call).
    double normal() {
        if (m_have_spare) {
            m_have_spare = false;
            return m_spare;
        }
        const double u = 1.0 - uniform();
        const double v = uniform();
        const double r = std::sqrt(-2.0 * std::log(u));
        m_spare = r * std::sin(2.0 * std::numbers::pi * v);
        m_have_spare = true;
        return r * std::cos(2.0 * std::numbers::pi * v);
    }

    /// Poisson count of the given mean: exact below 30, normal approximation above.
    double poisson(double mean) {
        if (mean <= 0.0)
            return 0.0;
        if (mean >= 30.0)
            return std::max(0.0, std::round(mean + std::sqrt(mean) * normal()));
        const double limit = std::exp(-mean);
        double p = uniform();
        int k = 0;
        while (p > limit) {
            p *= uniform();
            ++k;
        }
        return k;
    }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    std::uint64_t m_s[4];
    double m_spare = 0.0;
    bool m_have_spare = false;
};

} // namespace starfield
