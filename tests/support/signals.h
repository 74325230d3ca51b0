// Seeded test signals: tones, AM and FM test signals, noise. Deterministic for a given seed.
#pragma once

#include "blocks/complex.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace testsig {

using cd = Zelvaro::complex<double>;
using cf = Zelvaro::complex<float>;

constexpr double kPi = 3.14159265358979323846;

// amplitude * exp(j(2 pi f n / rate + phase)), n = start .. start + len - 1.
inline std::vector<cd> tone(int len, double f, double rate, double amplitude = 1.0,
                            double phase = 0.0, long start = 0)
{
    std::vector<cd> v(len);
    for (int n = 0; n < len; ++n) {
        const double p = 2.0 * kPi * f * double(start + n) / rate + phase;
        v[n] = cd(amplitude * std::cos(p), amplitude * std::sin(p));
    }
    return v;
}

// Carrier at fc (Hz, complex baseband) with amplitude a, modulated by depth m with a cosine of
// fm Hz: a (1 + m cos(2 pi fm t)) exp(j 2 pi fc t).
inline std::vector<cd> amSignal(int len, double rate, double fc, double fm, double m,
                                double a = 1.0)
{
    std::vector<cd> v(len);
    for (int n = 0; n < len; ++n) {
        const double t = double(n) / rate;
        const double env = a * (1.0 + m * std::cos(2.0 * kPi * fm * t));
        v[n] = cd(env * std::cos(2.0 * kPi * fc * t), env * std::sin(2.0 * kPi * fc * t));
    }
    return v;
}

// FM: carrier at fc with peak deviation dev (Hz) by a sine of fm Hz, amplitude a.
inline std::vector<cd> fmSignal(int len, double rate, double fc, double fm, double dev,
                                double a = 1.0)
{
    std::vector<cd> v(len);
    for (int n = 0; n < len; ++n) {
        const double t = double(n) / rate;
        const double p = 2.0 * kPi * fc * t + (dev / fm) * (1.0 - std::cos(2.0 * kPi * fm * t));
        v[n] = cd(a * std::cos(p), a * std::sin(p));
    }
    return v;
}

// Complex Gaussian noise of standard deviation sigma per component.
inline std::vector<cd> noise(int len, double sigma = 1.0, uint32_t seed = 1)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> dist(0.0, sigma);
    std::vector<cd> v(len);
    for (cd& s : v) {
        s.re = dist(gen);
        s.im = dist(gen);
    }
    return v;
}

// Uniform random reals in [lo, hi).
inline std::vector<double> uniform(int len, double lo, double hi, uint32_t seed = 1)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(lo, hi);
    std::vector<double> v(len);
    for (double& x : v)
        x = dist(gen);
    return v;
}

} // namespace testsig
