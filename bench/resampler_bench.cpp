// Resampler64f (44,100 -> 48,000 and 192,000 -> 48,000 Hz, blocks of 4,096 input samples)
// beside liquid-dsp's rresamp_crcf with the same reduced P/Q (160/147, 1/4) and the same
// filter length per phase: semi-length 4, that is 8 coefficients per output, as our kernels'
// 8 L taps over L phases. Items are input samples.
//
// rresamp_crcf consumes whole groups of Q inputs; the peer keeps the 0 to Q - 1 samples left
// over from a block and completes the group with the next block, as a streaming caller must.
#include "common.h"

#include <algorithm>
#include <vector>

#include "blocks/resampler.h"

namespace {

using namespace bench;

constexpr int kMaxOut = 32768;

#if VELMOR_HAVE_LIQUID
void liquidResampler(benchmark::State& state, unsigned p, unsigned q)
{
    constexpr unsigned kSemiLength = 4;
    rresamp_crcf resampler = rresamp_crcf_create_kaiser(p, q, kSemiLength, 0.4f, 60.0f);
    Buffer<liquid_float_complex> in(kBlock);
    Buffer<liquid_float_complex> out(kMaxOut);
    std::vector<liquid_float_complex> pending(q);
    unsigned pendingCount = 0;
    fillBasebandFloat(in.get(), kBlock, 1.0, 4);
    for (auto _ : state) {
        unsigned used = 0;
        liquid_float_complex* y = out.get();
        if (pendingCount > 0) {
            used = std::min<unsigned>(q - pendingCount, kBlock);
            std::copy_n(in.get(), used, pending.data() + pendingCount);
            pendingCount += used;
            if (pendingCount == q) {
                rresamp_crcf_execute(resampler, pending.data(), y);
                y += p;
                pendingCount = 0;
            }
        }
        const unsigned groups = (kBlock - used) / q;
        rresamp_crcf_execute_block(resampler, in.get() + used, groups, y);
        used += groups * q;
        std::copy(in.get() + used, in.get() + kBlock, pending.data() + pendingCount);
        pendingCount += kBlock - used;
        benchmark::DoNotOptimize(out.get());
    }
    rresamp_crcf_destroy(resampler);
    countItems(state, kBlock);
}
#endif

void ours(benchmark::State& state, double inRate, double outRate)
{
    Resampler64f resampler;
    resampler.setRates(inRate, outRate);
    Buffer<cd> in(kBlock);
    Buffer<cd> out(kMaxOut);
    fillBaseband(in.get(), kBlock, 1.0, 4);
    int outLen = 0;
    for (auto _ : state) {
        resampler.process(in.get(), out.get(), kBlock, outLen);
        benchmark::DoNotOptimize(out.get());
    }
    benchmark::DoNotOptimize(outLen);
    countItems(state, kBlock);
}

const bool registered = [] {
    const std::string up = "Resampler64f 44100->48000, blocks of 4096";
    const std::string down = "Resampler64f 192000->48000, blocks of 4096";
#if VELMOR_HAVE_LIQUID
    add(up, "liquid rresamp_crcf", liquidResampler, 160u, 147u);
    add(down, "liquid rresamp_crcf", liquidResampler, 1u, 4u);
#endif
    add(up, "ours", ours, 44100.0, 48000.0);
    add(down, "ours", ours, 192000.0, 48000.0);
    return true;
}();

} // namespace
