// Heterodyne64f on blocks of 4,096, in place, beside liquid-dsp's nco_crcf (the table-driven
// LIQUID_NCO) mixing a block of the same length down by the same frequency, also in place.
// Mixing keeps the magnitude, so the block is mixed again in every iteration. A second peer is
// the mixer as first written on the platform layer: a tone pass, then a multiply pass.
#include "common.h"

#include "platform/ipp.h"

#include "blocks/heterodyne.h"

namespace {

using namespace bench;

constexpr double kFrequency = 0.1234; // cycles per sample moved to 0 Hz

#if VELMOR_HAVE_LIQUID
void liquidNco(benchmark::State& state)
{
    nco_crcf nco = nco_crcf_create(LIQUID_NCO);
    nco_crcf_set_frequency(nco, static_cast<float>(2.0 * M_PI * kFrequency));
    Buffer<liquid_float_complex> data(kBlock);
    fillBasebandFloat(data.get(), kBlock, 1.0, 5);
    for (auto _ : state) {
        nco_crcf_mix_block_down(nco, data.get(), data.get(), kBlock);
        benchmark::DoNotOptimize(data.get());
    }
    nco_crcf_destroy(nco);
    countItems(state, kBlock);
}
#endif

void twoPasses(benchmark::State& state)
{
    Buffer<cd> data(kBlock);
    Buffer<Ipp64fc> tone(kBlock);
    fillBaseband(data.get(), kBlock, 1.0, 5);
    double phase = 0.0;
    for (auto _ : state) {
        ippsTone_64fc(tone.get(), kBlock, 1.0, 1.0 - kFrequency, &phase, ippAlgHintAccurate);
        ippsMul_64fc_I(tone.get(), reinterpret_cast<Ipp64fc*>(data.get()), kBlock);
        benchmark::DoNotOptimize(data.get());
    }
    countItems(state, kBlock);
}

void ours(benchmark::State& state)
{
    Heterodyne64f mixer;
    mixer.setFrequency(kFrequency);
    Buffer<cd> data(kBlock);
    fillBaseband(data.get(), kBlock, 1.0, 5);
    for (auto _ : state) {
        mixer.process(data.get(), kBlock);
        benchmark::DoNotOptimize(data.get());
    }
    countItems(state, kBlock);
}

const bool registered = [] {
    const std::string op = "Heterodyne64f, blocks of 4096";
#if VELMOR_HAVE_LIQUID
    add(op, "liquid nco_crcf_mix_block_down", liquidNco);
#endif
    add(op, "tone pass then multiply pass", twoPasses);
    add(op, "ours", ours);
    return true;
}();

} // namespace
