/*
 * Turns host audio into clipped IQ at the transmit rate and appends it to a channel's ring.
 * transmit cuts the input into pieces; modulate resamples each piece into txWork, then filters,
 * scales and clips it there in place before the ring copies it out. Calls share txWork and the
 * filters' state, so they must not overlap. A rate change swaps the resampler design and the
 * filter bands, then clears what the old rate left behind.
 */
#include "engine/transmitpath.h"

#include "engine/smartbufferevent.h"
#include "platform/ipp.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

TransmitPath::TransmitPath(double audioRate)
    : txSampleRate(FullRate), txWork(WorkSize)
{
    const double t = txSampleRate;
    biquad.calc(Biquad64f::LowPass, 10000.0 / audioRate, 0.707, 1.0);
    txFilterAm.setBand(-std::fabs(2700.0 / t), std::fabs(2700.0 / t));
    dcBlocker.setSampleRate(t);
    dcBlocker.setTimeConstant(1.0f);
    txFilterLsb.setTaps(500);
    txFilterLsb.setBand(-2700.0 / t, -50.0 / t);
    txFilterUsb.setTaps(500);
    txFilterUsb.setBand(50.0 / t, 2700.0 / t);
    txFilterDsb.setTaps(500);
    txFilterDsb.setBand(-2700.0 / t, 2700.0 / t);
    txAgc.setAttack(0.5);
    txAgc.setDecay(400.0);
    txAgc.setHang(400.0);
    txAgc.setMaxGain(60.0);
    txAgc.resetGain();
    txResampler.setRates(AudioRate, t);
    txClipper.setEnabled();
    txLimiter.setEnabled();
    txLimiter.setSampleRate(t);
    txLimiter.setAttack(10.0);
    txLimiter.setDecay(20.0);
    txLimiter.setHold();
}

double TransmitPath::rateFor(double inputRate)
{
    // Truncation to int is defined only inside int's range; NaN fails both comparisons.
    if (!(inputRate > -2147483649.0 && inputRate < 2147483648.0))
        return ReducedRate;
    // The fraction goes before the test: 96000.7 becomes 96000 and gives FullRate, while 47999.9
    // becomes 47999 and gives ReducedRate.
    const int s = int(inputRate);
    return s % 48000 == 0 ? FullRate : ReducedRate;
}

void TransmitPath::designFilters()
{
    // Band edges are fractions of the sample rate, so they must follow it: 2700 Hz is 0.05625 at
    // 48000 Hz but 0.06912 at 39062.5 Hz.
    const double t = txSampleRate;
    txFilterLsb.setBand(-2700.0 / t, -50.0 / t);
    txFilterUsb.setBand(50.0 / t, 2700.0 / t);
    txFilterDsb.setBand(-2700.0 / t, 2700.0 / t);
    txFilterAm.setBand(-2700.0 / t, 2700.0 / t);
}

void TransmitPath::updateRate(double inputRate, SmartBufferEvent* buffer)
{
    std::unique_ptr<Resampler64f::Design> design = txResampler.prepare(AudioRate, rateFor(inputRate));
    updateRate(inputRate, buffer, design);
}

void TransmitPath::updateRate(double inputRate, SmartBufferEvent* buffer,
                              std::unique_ptr<Resampler64f::Design>& design)
{
    // Stored first because designFilters divides by it; the reset comes last, so no sample of the
    // old rate stays in the ring or the filters.
    txSampleRate = rateFor(inputRate);
    txResampler.install(design);
    designFilters();
    reset(buffer);
}

int TransmitPath::modulate(Sample* audio, int count, int mode)
{
    int m = 0;
    txResampler.process(audio, txWork.data(), count, m);
    Sample* x = txWork.data();
    Ipp64f* components = reinterpret_cast<Ipp64f*>(x);

    double e = 0.0;
    switch (mode) {
    case 0:
    case 1:
        // Carrier plus modulation, each sample mapped once to (x + 1) / 2, then low-passed by
        // the modulator's own filter (its process would map the block a second time).
        ippsAddC_64f_I(1.0, components, 2 * m);
        // The length 2 * m covers re and im alike: -1 becomes 0, 0 becomes 0.5 and 1 stays 1.
        ippsMulC_64f_I(0.5, components, 2 * m);
        txFilterAm.FastFir64f::process(x, m);
        e = -0.1305;
        break;
    case 2:
        txFilterDsb.process(x, m);
        e = -0.1505;
        break;
    case 3:
        txFilterLsb.process(x, m);
        e = 0.1495;
        break;
    case 4:
        txFilterUsb.process(x, m);
        e = 0.1495;
        break;
    default:
        // An unknown mode still yields m samples, so the ring keeps filling at the usual pace,
        // with silence.
        std::fill(x, x + m, Sample(0.0, 0.0));
        return m;
    }

    // e is a power of ten for the amplitude: -0.1305 gives about 0.740, -0.1505 about 0.707 and
    // 0.1495 about 1.411. Gains above 1 can push samples past full scale, hence the clip after it.
    const double gain = std::pow(10.0, e);
    for (int i = 0; i < m; ++i) {
        x[i].re *= gain;
        x[i].im *= gain;
    }
    for (int i = 0; i < m; ++i) {
        // max(-1, min(x, 1)), with a NaN ending at -1.
        const double re = x[i].re > 1.0 ? 1.0 : x[i].re;
        const double im = x[i].im > 1.0 ? 1.0 : x[i].im;
        x[i].re = re >= -1.0 ? re : -1.0;
        x[i].im = im >= -1.0 ? im : -1.0;
    }
    return m;
}

void TransmitPath::transmit(Sample* audio, int count, int mode, SmartBufferEvent* buffer)
{
    // The transmit rate never exceeds the audio rate, so a piece of WorkSize inputs gives at
    // most WorkSize outputs. A null pointer or a count below 1 goes to the resampler once,
    // which warns and produces nothing.
    int done = 0;
    do {
        // A count of 40000 runs as 16384, 16384 and 7232.
        const int piece = std::min(count - done, WorkSize);
        const int m = modulate(audio ? audio + done : audio, piece, mode);
        if (buffer && m > 0)
            buffer->write(txWork.data(), uint(m));
        done += piece;
    } while (done < count && audio);
}

void TransmitPath::reset(SmartBufferEvent* buffer)
{
    if (buffer)
        buffer->reset();
    txFilterLsb.clear();
    txFilterUsb.clear();
    txFilterDsb.clear();
    txFilterAm.clear();
    biquad.reset();
    txResampler.clear();
    txAgc.clear();
    dcBlocker.reset();
}

void TransmitPath::setLatency(int ms, SmartBufferEvent* buffer)
{
    if (!buffer)
        return;
    ms = qBound(50, ms, 900);
    // At 39062.5 Hz, 50 ms is 1953.125 and gives 1953 samples; at 48000 Hz a request for 20 ms is
    // raised to 50 and gives 2400.
    const int n = int(ms * (txSampleRate / 1000.0));
    buffer->setThreshold(uint(n));
}
