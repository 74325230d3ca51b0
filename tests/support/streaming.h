// Helpers for streaming-block tests: feeding a buffer in fixed or seeded random block splits,
// comparing two sample streams, and measuring a tone in a stream. Header-only.
#pragma once

#include "blocks/complex.h"
#include "support/messagelog.h"
#include "support/signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace teststream {

using cd = Zelvaro::complex<double>;

// Calls process(data, n) over v in consecutive blocks of `block` samples, the last one shorter.
template <typename Process>
void inBlocks(std::vector<cd>& v, int block, Process process)
{
    for (int i = 0; i < int(v.size()); i += block)
        process(v.data() + i, std::min(block, int(v.size()) - i));
}

// Calls process(data, n) over v in consecutive blocks whose lengths a std::mt19937 seeded with
// seed draws uniformly from [minLen, maxLen] (of type Len), cut to what is left. Lengths below 1
// are passed on as drawn and advance nothing.
template <typename Len, typename Process>
void inRandomBlocks(std::vector<cd>& v, uint32_t seed, Len minLen, Len maxLen, Process process)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<Len> len(minLen, maxLen);
    size_t at = 0;
    while (at < v.size()) {
        const Len n = std::min(Len(v.size() - at), len(gen));
        process(v.data() + at, n);
        if (n > 0)
            at += size_t(n);
    }
}

// d.process(data, n) over v in blocks of `block` samples; asserts that each call succeeds.
template <typename D>
void processInBlocks(D& d, std::vector<cd>& v, int block)
{
    inBlocks(v, block, [&](cd* p, int n) { ASSERT_TRUE(d.process(p, n)); });
}

// d.process(data, n) over v in seeded random block lengths from minLen to maxLen; asserts that
// each call succeeds.
template <typename D>
void processInRandomSplits(D& d, std::vector<cd>& v, uint32_t seed, int minLen, int maxLen)
{
    inRandomBlocks(v, seed, minLen, maxLen, [&](cd* p, int n) { ASSERT_TRUE(d.process(p, n)); });
}

// Adds n to v sample by sample (both parts); n holds at least v.size() samples.
inline void addInto(std::vector<cd>& v, const std::vector<cd>& n)
{
    for (size_t i = 0; i < v.size(); ++i) {
        v[i].re += n[i].re;
        v[i].im += n[i].im;
    }
}

// Asserts that a and b have the same length and equal parts (==) sample by sample.
inline void expectSameStream(const std::vector<cd>& a, const std::vector<cd>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].re, b[i].re) << "sample " << i;
        ASSERT_EQ(a[i].im, b[i].im) << "sample " << i;
    }
}

// Asserts that a and b have the same length and parts within tol of each other.
inline void expectNearStream(const std::vector<cd>& a, const std::vector<cd>& b, double tol)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_NEAR(a[i].re, b[i].re, tol) << "sample " << i;
        ASSERT_NEAR(a[i].im, b[i].im, tol) << "sample " << i;
    }
}

// Asserts that a fresh D, fed first, then other, then reset and fed first again (each in blocks
// of `block` samples), gives the first output again to within tol.
template <typename D>
void expectResetBringsBackFirstOutput(const std::vector<cd>& first, const std::vector<cd>& other,
                                      int block, double tol)
{
    D d;
    std::vector<cd> a = first;
    processInBlocks(d, a, block);
    std::vector<cd> b = other;
    processInBlocks(d, b, block);
    d.reset();
    std::vector<cd> c = first;
    processInBlocks(d, c, block);
    expectNearStream(a, c, tol);
}

// Asserts that d.process refuses a null buffer, a count of 0 and a negative count, leaving the
// samples alone, and that log (empty before) then holds 3 " Incorrect input parameters" warnings.
template <typename D>
void expectBadBlocksRefused(D& d, const MessageLog& log)
{
    std::vector<cd> x(16, cd(0.25, -0.5));
    EXPECT_FALSE(d.process(nullptr, 10));
    EXPECT_FALSE(d.process(x.data(), 0));
    EXPECT_FALSE(d.process(x.data(), -3));
    EXPECT_EQ(log.count(QtWarningMsg, " Incorrect input parameters"), 3);
    for (const cd& s : x) {
        EXPECT_EQ(s.re, 0.25);
        EXPECT_EQ(s.im, -0.5);
    }
}

// Asserts that input through a fresh D in one call comes out, to within tol, as through fresh
// D's fed random splits with seeds 1 and 2 (lengths 1 to shortMax) and 3 (lengths 1 to longMax).
template <typename D>
void expectSplitInvariant(const std::vector<cd>& input, int shortMax, int longMax, double tol)
{
    std::vector<cd> whole = input;
    D one;
    ASSERT_TRUE(one.process(whole.data(), int(whole.size())));
    for (uint32_t seed : {1u, 2u, 3u}) {
        std::vector<cd> split = input;
        D many;
        processInRandomSplits(many, split, seed, 1, seed == 3u ? longMax : shortMax);
        expectNearStream(whole, split, tol);
    }
}

// Amplitude at f (Hz) of the real (re true) or the imaginary part of y over [from, to):
// 2 |sum y[n] e^(-j 2 pi f n / rate)| / (to - from).
inline double componentAmplitude(const std::vector<cd>& y, int from, int to, double f, double rate,
                                 bool re)
{
    std::complex<double> sum = 0.0;
    for (int n = from; n < to; ++n)
        sum += (re ? y[n].re : y[n].im) * std::polar(1.0, -2.0 * testsig::kPi * f * n / rate);
    return 2.0 * std::abs(sum) / double(to - from);
}

// Frequency (Hz) of the real part over [from, to) from its rising zero crossings, linearly
// interpolated; 0 with fewer than two crossings.
inline double crossingFrequency(const std::vector<cd>& y, int from, int to, double rate)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (int n = from + 1; n < to; ++n) {
        if (y[n - 1].re < 0.0 && y[n].re >= 0.0) {
            const double t = (n - 1) + y[n - 1].re / (y[n - 1].re - y[n].re);
            if (first < 0.0)
                first = t;
            last = t;
            ++count;
        }
    }
    return count > 1 ? (count - 1) * rate / (last - first) : 0.0;
}

// Largest |re| or |im| of v from sample `from` on (0 for none).
inline double maxComponent(const std::vector<cd>& v, size_t from = 0)
{
    double m = 0.0;
    for (size_t i = from; i < v.size(); ++i)
        m = std::max(m, std::max(std::fabs(v[i].re), std::fabs(v[i].im)));
    return m;
}

// Response at f (Hz) of a 1 ms DC blocker (1 - z^-1) / (1 - R z^-1), R = exp(-1000 / rate).
inline std::complex<double> dcBlockerResponse(double f, double rate)
{
    const double r = std::exp(-1000.0 / rate);
    const std::complex<double> z1 = std::polar(1.0, -2.0 * testsig::kPi * f / rate);
    return (1.0 - z1) / (1.0 - r * z1);
}

// n complex samples of type T whose parts are uniform in [-1, 1), from testsig::uniform(seed).
template <typename T>
std::vector<Zelvaro::complex<T>> randomBlock(int n, uint32_t seed)
{
    const std::vector<double> v = testsig::uniform(2 * n, -1.0, 1.0, seed);
    std::vector<Zelvaro::complex<T>> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = Zelvaro::complex<T>(T(v[2 * i]), T(v[2 * i + 1]));
    return x;
}

} // namespace teststream
