// Shared pieces of the block benchmarks: aligned buffers, seeded test signals and the naming
// that bench/report reads.
//
// Every benchmark is registered as "<operation>/<side>", where side is "ours" for our block and
// the peer's name otherwise; bench/report pairs the two sides of one operation by that prefix.
// Items are samples (input samples for the resampler), so items per second compare directly.
#pragma once

#include "blocks/complex.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#if VELMOR_HAVE_LIQUID
// <complex> above makes liquid declare its complex types as std::complex<float>.
#include <liquid/liquid.h>
#endif

namespace bench {

using cd = Zelvaro::complex<double>;
using cf = Zelvaro::complex<float>;

// The sample count of one block in most benchmarks: what a channel sees at the audio rate.
constexpr int kBlock = 4096;

// A fixed-size array on FFTW's aligned allocator (the platform layer also aligns), zeroed.
template <typename T>
class Buffer
{
public:
    explicit Buffer(std::size_t n) : count(n), data(static_cast<T*>(fftw_malloc(n * sizeof(T))))
    {
        std::memset(static_cast<void*>(data), 0, n * sizeof(T));
    }
    ~Buffer() { fftw_free(data); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    T* get() { return data; }
    const T* get() const { return data; }
    T& operator[](std::size_t i) { return data[i]; }
    const T& operator[](std::size_t i) const { return data[i]; }
    std::size_t size() const { return count; }

private:
    std::size_t count;
    T* data;
};

// Receiver-like baseband: three tones at 0.013, -0.071 and 0.19 cycles per sample over
// uniform noise, peak around `level`. Seeded, so both sides of a pair see the same samples.
inline void fillBaseband(cd* x, std::size_t n, double level, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double f[3] = {0.013, -0.071, 0.19};
    const double a[3] = {0.4, 0.2, 0.1};
    for (std::size_t i = 0; i < n; ++i) {
        double re = 0.3 * u(rng);
        double im = 0.3 * u(rng);
        for (int k = 0; k < 3; ++k) {
            const double p = 2.0 * M_PI * f[k] * static_cast<double>(i);
            re += a[k] * std::cos(p);
            im += a[k] * std::sin(p);
        }
        x[i] = cd(level * re, level * im);
    }
}

// The same samples as fillBaseband, narrowed to the peers' single-precision type.
template <typename C>
inline void fillBasebandFloat(C* x, std::size_t n, double level, uint32_t seed)
{
    Buffer<cd> tmp(n);
    fillBaseband(tmp.get(), n, level, seed);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = C(static_cast<float>(tmp[i].re), static_cast<float>(tmp[i].im));
}

// Audio-like level changes for the gain blocks: the baseband above, with its level switching
// every `segment` samples between loud (4), normal (1) and quiet (0.05) segments.
inline void fillBursts(cd* x, std::size_t n, std::size_t segment, uint32_t seed)
{
    fillBaseband(x, n, 1.0, seed);
    const double levels[4] = {1.0, 4.0, 0.05, 1.0};
    for (std::size_t i = 0; i < n; ++i) {
        const double g = levels[(i / segment) % 4];
        x[i] = cd(x[i].re * g, x[i].im * g);
    }
}

// A windowed-sinc band-pass of `taps` taps from `low` to `high` (cycles per sample) with a
// four-term Blackman-Nuttall window, unit gain at the band centre. The peers' kernel: the same
// length and band as our filter's own design.
inline void designBandPass(std::complex<double>* h, int taps, double low, double high)
{
    const double halfWidth = (high - low) / 2.0;
    const double centre = (high + low) / 2.0;
    const double mid = (taps - 1) / 2.0;
    std::complex<double> sum = 0;
    for (int k = 0; k < taps; ++k) {
        const double n = k - mid;
        const double sinc = n == 0.0 ? 2.0 * halfWidth
                                     : std::sin(2.0 * M_PI * halfWidth * n) / (M_PI * n);
        const double w = 2.0 * M_PI * k / (taps - 1);
        const double window = 0.3635819 - 0.4891775 * std::cos(w) + 0.1365995 * std::cos(2 * w) -
                              0.0106411 * std::cos(3 * w);
        h[k] = sinc * window * std::polar(1.0, 2.0 * M_PI * centre * n);
        sum += sinc * window;
    }
    for (int k = 0; k < taps; ++k)
        h[k] /= sum;
}

// Registers fn(state, args...) as "<operation>/<side>", timed in microseconds.
template <typename Fn, typename... Args>
benchmark::internal::Benchmark* add(const std::string& operation, const std::string& side,
                                    Fn fn, Args... args)
{
    return benchmark::RegisterBenchmark((operation + "/" + side).c_str(), fn, args...)
        ->Unit(benchmark::kMicrosecond);
}

// Every benchmark processes `perIteration` samples in each iteration.
inline void countItems(benchmark::State& state, int64_t perIteration)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * perIteration);
}

} // namespace bench
