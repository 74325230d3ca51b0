/*
 * Turns one block of IQ samples in work into audio in output. The caller fills work, calls tune
 * and then run, which picks the wide-FM or the general path by mode and finishes both in level.
 * Block lengths are not checked here, so n must stay within inputLimit for the rates in use.
 */
#include "engine/receivechain.h"

#include "platform/ipp.h"

#include <QtGlobal>

#include <cstdint>

namespace {

// The resamplers' accepted rates: [0.1 Hz, 2^31 / 10 Hz).
bool resamplerRate(double rate)
{
    return rate >= 0.1 && rate * 10.0 < 2147483648.0;
}

} // namespace

ReceiveChain::ReceiveChain()
    : work(BlockSize), output(BlockSize), volumeGain(1.0), volumeTarget(1.0)
{
}

int ReceiveChain::inputLimit(double src, double dst)
{
    if (!resamplerRate(src) || !resamplerRate(dst) || qFuzzyCompare(src, dst) || dst <= src)
        return BlockSize;
    // 44100 to 48000 Hz gives m = 441000, l = 480000 and a limit of 15052; the product exceeds 32
    // bits, hence int64_t.
    const int64_t m = int64_t(src * 10.0);
    const int64_t l = int64_t(dst * 10.0);
    const int64_t limit = int64_t(BlockSize) * m / l;
    return limit < BlockSize ? int(limit) : BlockSize;
}

bool ReceiveChain::tune(int n)
{
    return mixer.process(work.data(), n);
}

int ReceiveChain::demodulateWideFm(int n)
{
    int m = 0;
    // Metered first, because the demodulator overwrites work in place.
    meter.process(work.data(), n);
    demodWfm.process(work.data(), n);
    wfmResampler.process(work.data(), output.data(), n, m);
    return m;
}

int ReceiveChain::resample(int n, double src, double dst)
{
    int m = 0;
    // Downsampling must filter before the rate drops, or out-of-band signals alias; upsampling
    // filters afterwards to remove images.
    if (src > dst) {
        antiAliasFilter.process(work.data(), n);
        rxResampler.process(work.data(), output.data(), n, m);
    } else {
        rxResampler.process(work.data(), output.data(), n, m);
        antiAliasFilter.process(output.data(), m);
    }
    return m;
}

void ReceiveChain::select(int m, int mode)
{
    Sample* x = output.data();
    // Filtering before the meter keeps signals outside the passband out of the level.
    channelFilter.process(x, m);
    meter.process(x, m);
    switch (mode) {
    case 0:
        demodAm.process(x, m);
        break;
    case 1:
        demodSam.process(x, m);
        break;
    case 5:
        cwMixer.process(x, m);
        break;
    case 6:
        demodNfm.process(x, m);
        break;
    default:
        // DSB, LSB, USB and unknown modes: the band-limited complex signal goes on.
        break;
    }
    if (mode >= 0 && mode <= 4)
        autoNotch.process(x, m);
    if (mode != 6)
        agc.process(x, uint32_t(m));
}

void ReceiveChain::level(int m, double g)
{
    Sample* x = output.data();
    ippsMulC_64f_I(g, reinterpret_cast<Ipp64f*>(x), 2 * m);

    double gain = volumeGain;
    const double target = volumeTarget;
    for (int i = 0; i < m; ++i) {
        // Each sample closes 5% of the remaining distance: from 1 toward 0 the gain runs 0.95,
        // 0.9025, and so on, avoiding a step.
        gain = 0.95 * gain + 0.05 * target;
        x[i].re *= gain;
        x[i].im *= gain;
    }
    volumeGain = gain;

    limiter.process(x, unsigned(m));
    clipper.process(x, unsigned(m));
}

int ReceiveChain::run(int n, int mode, double src, double dst)
{
    if (mode == 7) {
        const int m = demodulateWideFm(n);
        level(m, WfmGain);
        return m;
    }
    const int m = resample(n, src, dst);
    select(m, mode);
    level(m, Gain);
    return m;
}
