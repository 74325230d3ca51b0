// LookaheadAgc64f on blocks of 4,096 audio samples at 48 kHz, set up as a channel sets it
// (gain bounds -40 to 120 dB, attack 2 ms, decay and hang 800 ms), beside liquid-dsp's
// agc_crcf with its default bandwidth on the same samples.
//
// Gain control changes the level it is fed, so every iteration starts from the same fresh
// input: ours copies it into its work block and controls that in place (the copy is counted in
// its time; see "Block copy" for its size), the peer reads it and writes a separate output.
#include "common.h"

#include "blocks/lookaheadagc.h"

namespace {

using namespace bench;

// Speech-like level steps every 1,500 samples, around -40 dB below full scale.
void fillInput(cd* x)
{
    fillBursts(x, kBlock, 1500, 6);
    for (int i = 0; i < kBlock; ++i)
        x[i] = cd(0.01 * x[i].re, 0.01 * x[i].im);
}

#if VELMOR_HAVE_LIQUID
void liquidAgc(benchmark::State& state)
{
    agc_crcf agc = agc_crcf_create();
    Buffer<cd> input(kBlock);
    fillInput(input.get());
    Buffer<liquid_float_complex> in(kBlock);
    Buffer<liquid_float_complex> out(kBlock);
    for (int i = 0; i < kBlock; ++i)
        in[i] = liquid_float_complex(static_cast<float>(input[i].re),
                                     static_cast<float>(input[i].im));
    for (auto _ : state) {
        agc_crcf_execute_block(agc, in.get(), kBlock, out.get());
        benchmark::DoNotOptimize(out.get());
    }
    agc_crcf_destroy(agc);
    countItems(state, kBlock);
}
#endif

void ours(benchmark::State& state)
{
    LookaheadAgc64f agc;
    agc.setSampleRate(48000.0);
    agc.setMinGain(-40.0);
    agc.setMaxGain(120.0);
    agc.setManualGain(120.0);
    agc.setEnabled(true);
    agc.setDecay(800.0);
    agc.setHang(800);
    agc.setAttack(2.0);
    Buffer<cd> input(kBlock);
    Buffer<cd> data(kBlock);
    fillInput(input.get());
    for (auto _ : state) {
        std::memcpy(data.get(), input.get(), kBlock * sizeof(cd));
        agc.process(data.get(), kBlock);
        benchmark::DoNotOptimize(data.get());
    }
    countItems(state, kBlock);
}

const bool registered = [] {
    const std::string op = "LookaheadAgc64f, blocks of 4096";
#if VELMOR_HAVE_LIQUID
    add(op, "liquid agc_crcf_execute_block", liquidAgc);
#endif
    add(op, "ours", ours);
    return true;
}();

} // namespace
