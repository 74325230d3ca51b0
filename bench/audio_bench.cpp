// Blocks measured without a peer yet, in ns per sample, each on a fresh copy of a realistic
// block every iteration (they change what they are fed); "Block copy" gives the part of each
// figure that is that copy.
#include "common.h"

#if __has_include("blocks/noiseblanker.h")
#include "blocks/noiseblanker.h"
#define VELMOR_BENCH_BLANKER 1
#endif
#if __has_include("blocks/meter.h")
#include "blocks/meter.h"
#define VELMOR_BENCH_METER 1
#endif
#if __has_include("blocks/autonotch.h")
#include "blocks/autonotch.h"
#define VELMOR_BENCH_NOTCH 1
#endif
#if __has_include("blocks/limiter.h")
#include "blocks/limiter.h"
#define VELMOR_BENCH_LIMITER 1
#endif

namespace {

using namespace bench;

// The harness's own cost in the in-place benchmarks: restoring a block of 4,096 samples.
void blockCopy(benchmark::State& state)
{
    Buffer<cd> input(kBlock);
    Buffer<cd> data(kBlock);
    fillBaseband(input.get(), kBlock, 1.0, 7);
    for (auto _ : state) {
        std::memcpy(data.get(), input.get(), kBlock * sizeof(cd));
        benchmark::DoNotOptimize(data.get());
        benchmark::ClobberMemory();
    }
    countItems(state, kBlock);
}

// Runs process(data) on a fresh copy of `input` in every iteration.
template <typename Process>
void inPlace(benchmark::State& state, const Buffer<cd>& input, Process process)
{
    Buffer<cd> data(input.size());
    for (auto _ : state) {
        std::memcpy(data.get(), input.get(), input.size() * sizeof(cd));
        process(data.get(), static_cast<int>(input.size()));
        benchmark::DoNotOptimize(data.get());
    }
    countItems(state, static_cast<int64_t>(input.size()));
}

#if VELMOR_BENCH_BLANKER
// Receiver input with an impulse of 20 times the noise level every 997 samples.
void blanker(benchmark::State& state)
{
    Buffer<cd> input(kBlock);
    fillBaseband(input.get(), kBlock, 0.1, 8);
    for (int i = 500; i < kBlock; i += 997)
        input[i] = cd(2.0, -2.0);
    NoiseBlanker64f block;
    block.setEnabled(true);
    inPlace(state, input, [&](cd* x, int n) { block.process(x, n); });
}
#endif

#if VELMOR_BENCH_METER
// The meter only reads its block: no copy.
void meter(benchmark::State& state)
{
    Buffer<cd> data(kBlock);
    fillBaseband(data.get(), kBlock, 0.1, 10);
    Meter64f block;
    for (auto _ : state) {
        block.process(data.get(), kBlock);
        benchmark::DoNotOptimize(block.level());
    }
    countItems(state, kBlock);
}
#endif

#if VELMOR_BENCH_NOTCH
// Demodulated audio with steady tones in noise, notch switched on.
void notch(benchmark::State& state)
{
    Buffer<cd> input(kBlock);
    fillBaseband(input.get(), kBlock, 0.5, 11);
    AutoNotch64f block;
    block.setEnabled(true);
    inPlace(state, input, [&](cd* x, int n) { block.process(x, n); });
}
#endif

#if VELMOR_BENCH_LIMITER
// Audio at 48 kHz whose loud segments exceed full scale, limiter set up as the channel's.
void limiter(benchmark::State& state)
{
    Buffer<cd> input(kBlock);
    fillBursts(input.get(), kBlock, 1500, 9);
    PeakLimiter64f block;
    block.setEnabled();
    block.setSampleRate(48000.0);
    block.setAttack(10.0);
    block.setDecay(20.0);
    block.setHold();
    inPlace(state, input, [&](cd* x, int n) { block.process(x, static_cast<unsigned>(n)); });
}
#endif

const bool registered = [] {
    add("Block copy of 4096 (bench overhead)", "memcpy", blockCopy);
#if VELMOR_BENCH_BLANKER
    add("NoiseBlanker64f, blocks of 4096", "ours", blanker);
#endif
#if VELMOR_BENCH_METER
    add("Meter64f, blocks of 4096", "ours", meter);
#endif
#if VELMOR_BENCH_NOTCH
    add("AutoNotch64f, blocks of 4096", "ours", notch);
#endif
#if VELMOR_BENCH_LIMITER
    add("PeakLimiter64f, blocks of 4096", "ours", limiter);
#endif
    return true;
}();

} // namespace
