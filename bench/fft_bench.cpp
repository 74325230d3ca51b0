// FFT64f (2048 points) and FFT32f (32,768 points), forward, unscaled, in place, beside the same
// FFTW transform called directly.
//
// An unscaled transform multiplies the norm of the block by sqrt(N), so both sides copy the
// original block back every few transforms, before the values could overflow; the copy is the
// same on both sides and costs about one percent of a transform.
#include "common.h"

#include "blocks/fft.h"

namespace {

using namespace bench;

// The platform layer's planner flags: both sides plan the same transform with them, and the
// wisdom FFTW keeps per process makes the second plan the one measured for the first.
constexpr unsigned kPlanFlags = FFTW_MEASURE;

constexpr int kSize64 = 2048;
constexpr int kRefresh64 = 64;   // 45^64 stays far below the double range
constexpr int kSize32 = 32768;
constexpr int kRefresh32 = 8;    // 181^8 stays far below the float range

void fftw64(benchmark::State& state)
{
    Buffer<fftw_complex> data(kSize64);
    Buffer<cd> original(kSize64);
    fftw_plan plan = fftw_plan_dft_1d(kSize64, data.get(), data.get(), FFTW_FORWARD, kPlanFlags);
    fillBaseband(original.get(), kSize64, 1.0, 1);
    std::memcpy(data.get(), original.get(), kSize64 * sizeof(cd));
    int since = 0;
    for (auto _ : state) {
        fftw_execute(plan);
        if (++since == kRefresh64) {
            since = 0;
            std::memcpy(data.get(), original.get(), kSize64 * sizeof(cd));
        }
        benchmark::DoNotOptimize(data.get());
    }
    fftw_destroy_plan(plan);
    countItems(state, kSize64);
}

void fftw32(benchmark::State& state)
{
    Buffer<fftwf_complex> data(kSize32);
    Buffer<cf> original(kSize32);
    fftwf_plan plan =
        fftwf_plan_dft_1d(kSize32, data.get(), data.get(), FFTW_FORWARD, kPlanFlags);
    fillBasebandFloat(original.get(), kSize32, 1.0, 2);
    std::memcpy(data.get(), original.get(), kSize32 * sizeof(cf));
    int since = 0;
    for (auto _ : state) {
        fftwf_execute(plan);
        if (++since == kRefresh32) {
            since = 0;
            std::memcpy(data.get(), original.get(), kSize32 * sizeof(cf));
        }
        benchmark::DoNotOptimize(data.get());
    }
    fftwf_destroy_plan(plan);
    countItems(state, kSize32);
}

void ours64(benchmark::State& state)
{
    Buffer<cd> data(kSize64);
    Buffer<cd> original(kSize64);
    FFT64f fft;
    fft.setSize(kSize64);
    fillBaseband(original.get(), kSize64, 1.0, 1);
    std::memcpy(data.get(), original.get(), kSize64 * sizeof(cd));
    int since = 0;
    for (auto _ : state) {
        fft.process(data.get(), kSize64, FFT64f::Forward, FFT64f::ScaleInverse);
        if (++since == kRefresh64) {
            since = 0;
            std::memcpy(data.get(), original.get(), kSize64 * sizeof(cd));
        }
        benchmark::DoNotOptimize(data.get());
    }
    countItems(state, kSize64);
}

void ours32(benchmark::State& state)
{
    Buffer<cf> data(kSize32);
    Buffer<cf> original(kSize32);
    FFT32f fft;
    fft.setSize(kSize32);
    fillBasebandFloat(original.get(), kSize32, 1.0, 2);
    std::memcpy(data.get(), original.get(), kSize32 * sizeof(cf));
    int since = 0;
    for (auto _ : state) {
        fft.process(data.get(), kSize32, FFT32f::Forward, FFT32f::ScaleInverse);
        if (++since == kRefresh32) {
            since = 0;
            std::memcpy(data.get(), original.get(), kSize32 * sizeof(cf));
        }
        benchmark::DoNotOptimize(data.get());
    }
    countItems(state, kSize32);
}

const bool registered = [] {
    const std::string op64 = "FFT64f 2048, in place";
    const std::string op32 = "FFT32f 32768, in place";
    add(op64, "FFTW fftw_execute", fftw64);
    add(op32, "FFTW fftwf_execute", fftw32);
    add(op64, "ours", ours64);
    add(op32, "ours", ours32);
    return true;
}();

} // namespace
