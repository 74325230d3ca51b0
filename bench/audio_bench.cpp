// Blocks measured without a peer yet, in ns per sample, each set up as a channel sets it and
// run on a fresh copy of a realistic block in every iteration (they change what they are fed;
// the meter only reads); "Block copy" gives the part of each figure that is that copy.
#include "common.h"

#include "blocks/noiseblanker.h"
#include "blocks/meter.h"
#include "blocks/autonotch.h"
#include "blocks/limiter.h"
#include "blocks/demodulatoram.h"
#include "blocks/demodulatorfm.h"

namespace {

using namespace bench;

constexpr int kWideBlock = 16384; // a block at the input rate of a wide-band FM channel

// A carrier 150 Hz off 0 Hz at 48 kHz, 50 % amplitude-modulated by a 1 kHz tone, in noise.
void fillAm(cd* x, int n)
{
    fillBaseband(x, n, 0.02, 12);
    for (int i = 0; i < n; ++i) {
        const double envelope = 0.3 * (1.0 + 0.5 * std::sin(2.0 * M_PI * 1000.0 / 48000.0 * i));
        const double p = 2.0 * M_PI * 150.0 / 48000.0 * i;
        x[i] = cd(x[i].re + envelope * std::cos(p), x[i].im + envelope * std::sin(p));
    }
}

// A carrier frequency-modulated by a 1 kHz tone with the given deviation, in noise.
void fillFm(cd* x, int n, double rate, double deviation)
{
    fillBaseband(x, n, 0.02, 13);
    double phase = 0.0;
    for (int i = 0; i < n; ++i) {
        const double f = deviation * std::sin(2.0 * M_PI * 1000.0 / rate * i);
        phase += 2.0 * M_PI * f / rate;
        x[i] = cd(x[i].re + 0.5 * std::cos(phase), x[i].im + 0.5 * std::sin(phase));
    }
}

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

// Demodulated audio with steady tones in noise, notch switched on.
void notch(benchmark::State& state)
{
    Buffer<cd> input(kBlock);
    fillBaseband(input.get(), kBlock, 0.5, 11);
    AutoNotch64f block;
    block.setEnabled(true);
    inPlace(state, input, [&](cd* x, int n) { block.process(x, n); });
}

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

void am(benchmark::State& state)
{
    Buffer<cd> input(kBlock);
    fillAm(input.get(), kBlock);
    DemodulatorAM64f block;
    block.setSampleRate(48000.0);
    block.setCutoff(5000.0);
    inPlace(state, input, [&](cd* x, int n) { block.process(x, n); });
}

void sam(benchmark::State& state)
{
    Buffer<cd> input(kBlock);
    fillAm(input.get(), kBlock);
    DemodulatorSAM64f block;
    block.setSampleRate(48000.0);
    block.setCutoff(5000.0);
    inPlace(state, input, [&](cd* x, int n) { block.process(x, n); });
}

void nfm(benchmark::State& state)
{
    Buffer<cd> input(kBlock);
    fillFm(input.get(), kBlock, 48000.0, 3000.0);
    DemodulatorNFM64f block;
    block.setSampleRate(48000.0);
    inPlace(state, input, [&](cd* x, int n) { block.process(x, n); });
}

void wfm(benchmark::State& state)
{
    Buffer<cd> input(kWideBlock);
    fillFm(input.get(), kWideBlock, 192000.0, 75000.0);
    DemodulatorWFM64f block;
    block.setSampleRate(192000.0);
    inPlace(state, input, [&](cd* x, int n) { block.process(x, n); });
}

const bool registered = [] {
    add("Block copy of 4096 (bench overhead)", "memcpy", blockCopy);
    add("NoiseBlanker64f, blocks of 4096", "ours", blanker);
    add("Meter64f, blocks of 4096", "ours", meter);
    add("AutoNotch64f, blocks of 4096", "ours", notch);
    add("PeakLimiter64f, blocks of 4096", "ours", limiter);
    add("DemodulatorAM64f 48000 Hz, blocks of 4096", "ours", am);
    add("DemodulatorSAM64f 48000 Hz, blocks of 4096", "ours", sam);
    add("DemodulatorNFM64f 48000 Hz, blocks of 4096", "ours", nfm);
    add("DemodulatorWFM64f 192000 Hz, blocks of 16384", "ours", wfm);
    return true;
}();

} // namespace
