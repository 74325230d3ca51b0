// FastFir64f with 1,400 taps beside two peers doing the same filtering in place:
// - blocks of 256: a plain overlap-add on FFTW in double precision with the same pieces of 256
//   and the same transform of 2,048 points;
// - blocks of 4,096 and 16,384: liquid-dsp's fftfilt_cccf in single precision with the same
//   kernel, at its smallest block (nfft / 2 = 2,048, the power of two not below taps - 1).
// Also the channel's other lengths on blocks of 16,384: the 255-tap anti-alias filter and a
// 700-tap filter, each beside fftfilt_cccf at its smallest block.
// The filtered block is filtered again in the next iteration: a band-limited signal at unit
// pass-band gain, so the level stays put on every side.
#include "common.h"

#include "blocks/fastmath.h"

#include <algorithm>
#include <vector>

#include "blocks/fastfir.h"

namespace {

using namespace bench;

constexpr int kTaps = 1400;
constexpr double kLow = -0.09;        // the band, cycles per sample
constexpr double kHigh = 0.09;
constexpr int kPiece = 256;
constexpr int kTransform = 2048;      // nextPowerOfTwo(kTaps + kPiece - 1)
constexpr unsigned kPlanFlags = FFTW_MEASURE;

// Overlap-add as one would write it directly on FFTW: the kernel's spectrum carries the 1/N
// of the inverse transform, each piece is transformed, multiplied, transformed back and added
// into the tail, and the tail moves on by the piece.
class PlainOverlapAdd
{
public:
    PlainOverlapAdd() : response(kTransform), work(kTransform), tail(kTransform)
    {
        forward = fftw_plan_dft_1d(kTransform, work.get(), work.get(), FFTW_FORWARD, kPlanFlags);
        inverse = fftw_plan_dft_1d(kTransform, work.get(), work.get(), FFTW_BACKWARD, kPlanFlags);
        std::vector<std::complex<double>> h(kTaps);
        designBandPass(h.data(), kTaps, kLow, kHigh);
        std::fill_n(&work[0][0], 2 * kTransform, 0.0);
        for (int k = 0; k < kTaps; ++k) {
            work[k][0] = h[k].real();
            work[k][1] = h[k].imag();
        }
        fftw_execute(forward);
        for (int k = 0; k < kTransform; ++k) {
            response[k][0] = work[k][0] / kTransform;
            response[k][1] = work[k][1] / kTransform;
        }
        std::fill_n(&tail[0][0], 2 * kTransform, 0.0);
    }
    ~PlainOverlapAdd()
    {
        fftw_destroy_plan(forward);
        fftw_destroy_plan(inverse);
    }
    PlainOverlapAdd(const PlainOverlapAdd&) = delete;
    PlainOverlapAdd& operator=(const PlainOverlapAdd&) = delete;

    // Filters len <= kPiece samples in place.
    void process(fftw_complex* x, int len)
    {
        std::memcpy(work.get(), x, len * sizeof(fftw_complex));
        std::fill_n(&work[len][0], 2 * (kTransform - len), 0.0);
        fftw_execute(forward);
        for (int k = 0; k < kTransform; ++k) {
            const double re = work[k][0] * response[k][0] - work[k][1] * response[k][1];
            const double im = work[k][0] * response[k][1] + work[k][1] * response[k][0];
            work[k][0] = re;
            work[k][1] = im;
        }
        fftw_execute(inverse);
        for (int k = 0; k < kTransform; ++k) {
            tail[k][0] += work[k][0];
            tail[k][1] += work[k][1];
        }
        std::memcpy(x, tail.get(), len * sizeof(fftw_complex));
        std::memmove(tail.get(), tail.get() + len, (kTransform - len) * sizeof(fftw_complex));
        std::fill_n(&tail[kTransform - len][0], 2 * len, 0.0);
    }

private:
    Buffer<fftw_complex> response;
    Buffer<fftw_complex> work;
    Buffer<fftw_complex> tail;
    fftw_plan forward;
    fftw_plan inverse;
};

void plainOverlapAdd(benchmark::State& state)
{
    PlainOverlapAdd filter;
    Buffer<fftw_complex> data(kPiece);
    fillBaseband(reinterpret_cast<cd*>(data.get()), kPiece, 1.0, 3);
    for (auto _ : state) {
        filter.process(data.get(), kPiece);
        benchmark::DoNotOptimize(data.get());
    }
    countItems(state, kPiece);
}

#if VELMOR_HAVE_LIQUID
void liquidFftFilt(benchmark::State& state, int taps, int block)
{
    const unsigned liquidBlock = nextPowerOfTwo(unsigned(taps - 1));
    std::vector<std::complex<double>> h(taps);
    designBandPass(h.data(), taps, kLow, kHigh);
    std::vector<liquid_float_complex> hf(taps);
    for (int k = 0; k < taps; ++k)
        hf[k] = liquid_float_complex(static_cast<float>(h[k].real()),
                                     static_cast<float>(h[k].imag()));
    fftfilt_cccf filter = fftfilt_cccf_create(hf.data(), taps, liquidBlock);
    Buffer<liquid_float_complex> data(block);
    fillBasebandFloat(data.get(), block, 1.0, 3);
    for (auto _ : state) {
        for (int i = 0; i < block; i += int(liquidBlock))
            fftfilt_cccf_execute(filter, data.get() + i, data.get() + i);
        benchmark::DoNotOptimize(data.get());
    }
    fftfilt_cccf_destroy(filter);
    countItems(state, block);
}
#endif

void ours(benchmark::State& state, int taps, int block)
{
    FastFir64f filter;
    filter.setTaps(taps);
    filter.setBand(kLow, kHigh);
    Buffer<cd> data(block);
    fillBaseband(data.get(), block, 1.0, 3);
    for (auto _ : state) {
        filter.process(data.get(), block);
        benchmark::DoNotOptimize(data.get());
    }
    countItems(state, block);
}

std::string operation(int taps, int block)
{
    return "FastFir64f " + std::to_string(taps) + " taps, blocks of " + std::to_string(block);
}

const bool registered = [] {
    const struct {
        int taps, block;
    } runs[] = {{kTaps, 4096}, {kTaps, 16384}, {255, 16384}, {700, 16384}};
    add(operation(kTaps, kPiece), "plain overlap-add on FFTW", plainOverlapAdd);
#if VELMOR_HAVE_LIQUID
    for (const auto& r : runs)
        add(operation(r.taps, r.block), "liquid fftfilt_cccf", liquidFftFilt, r.taps, r.block);
#endif
    add(operation(kTaps, kPiece), "ours", ours, kTaps, kPiece);
    for (const auto& r : runs)
        add(operation(r.taps, r.block), "ours", ours, r.taps, r.block);
    return true;
}();

} // namespace
