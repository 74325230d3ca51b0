// FM demodulators for complex baseband, in place; each writes its audio value v as (v, v)
// before its post filter.
//
// DemodulatorNFM64f (narrow band, at the channel's audio rate): a phase-locked loop follows
// the signal; the loop frequency less its running average, scaled so that 10,000 / 0.9 Hz
// (about 11.1 kHz) gives 1.0 and clamped to [-1, 1], is the audio. A 12-tap post filter
// (a gentle low-pass with the filter's inverted sign) and a 1 ms DC blocker follow.
//
// DemodulatorWFM64f (wide band, at the channel's input rate): the phase step between
// consecutive samples in units of pi/2 (range [-2, 2]; a carrier at f gives about
// 4 f / sampleRate) is the audio, followed by a 50 us de-emphasis and a 700-tap Hamming post
// filter for +-15 kHz (inverted sign).
//
// Plain classes, no locks: the owner (the channel) serialises calls. Streaming allocates
// nothing.
#pragma once

#include "blocks/complex.h"
#include "blocks/dcblocker.h"
#include "blocks/fastfir.h"

#include <cstdint>
#include <memory>


class DemodulatorNFM64f
{
public:
    // 44,100 Hz, loop at rest; designs the post filter for -100 .. 100 Hz.
    DemodulatorNFM64f();
    ~DemodulatorNFM64f();
    DemodulatorNFM64f(const DemodulatorNFM64f&) = delete;
    DemodulatorNFM64f& operator=(const DemodulatorNFM64f&) = delete;

    // The loop on n samples at x in place, no filters: each becomes (v, v), v in [-1, 1].
    // n = 0 or a null x does nothing.
    void discriminate(Zelvaro::complex<double>* x, uint32_t n);
    // discriminate, post filter and DC blocker on len samples at x in place, any len >= 1.
    // False with " Incorrect input parameters" for a null x or len < 1 (nothing changed);
    // false with "Post filter failed!" when the post filter fails (the DC blocker has not run).
    bool process(Zelvaro::complex<double>* x, int len);
    // Sample rate in Hz, finite and > 0 (otherwise refused with " Incorrect input parameters").
    // Nothing when fuzzily equal to the current rate; else new loop gains (a 3 kHz loop) and
    // output gain, DC blocker cleared, post filter redesigned. The loop state is kept.
    void setSampleRate(double rate);
    // Restarts the stream: oscillator phase and running average 0, post filter tail emptied,
    // DC blocker cleared. The loop frequency keeps the last value reached, unless a
    // non-finite input has made it NaN: then it returns to 0.
    void reset();

    // Loop oscillator phase in radians, in (-2 pi, 2 pi).
    double currentPhase() const { return phase; }
    // Loop frequency in radians per sample (the carrier offset once locked).
    double currentFrequency() const { return frequency; }

private:
    double sampleRate;                          // Hz
    double bandwidth;                           // half-width of the post filter, 100 Hz
    int taps;                                   // post filter length, 12
    DcBlocker64f dcBlocker;                     // 1 ms DC blocker at sampleRate
    FastFir64f postFilter;                      // band +-bandwidth / sampleRate, Blackman-Nuttall
    double phase;                               // loop oscillator phase, radians, in (-2 pi, 2 pi)
    double alpha;                               // proportional gain, (2 pi / sampleRate) 3000
    double beta;                                // integral gain, alpha^2 / 4
    double frequency;                           // loop frequency, radians per sample
    double frequencyMin;                        // lower clamp of frequency, -1000 rad/sample
    double frequencyMax;                        // upper clamp of frequency, +1000 rad/sample
    double average;                             // running average of frequency (weight 0.01)
    double gain;                                // output scale, (sampleRate 0.45 / pi) / 10000
};

class DemodulatorWFM64f
{
public:
    // 192,000 Hz; designs the post filter for -15 .. 15 kHz with 700 taps, Hamming window.
    DemodulatorWFM64f();
    ~DemodulatorWFM64f();
    DemodulatorWFM64f(const DemodulatorWFM64f&) = delete;
    DemodulatorWFM64f& operator=(const DemodulatorWFM64f&) = delete;

    // Discriminator, de-emphasis and post filter on len samples at x in place, any len >= 1;
    // true for any such block (the post filter reports its own failures). False with
    // " Incorrect input parameters" for a null x or len < 1 (nothing changed).
    bool process(Zelvaro::complex<double>* x, int len);
    // One-pole low-pass y = a x + (1 - a) y on re and im of n samples at x in place, the 50 us
    // de-emphasis (-3 dB near 3.2 kHz). n of 0 or less, or a null x, does nothing.
    void deemphasis(Zelvaro::complex<double>* x, int n);
    // Sample rate in Hz, finite and > 0 (otherwise refused with " Incorrect input parameters").
    // Nothing when fuzzily equal to the current rate; else a new de-emphasis weight and post
    // filter band. The discriminator and de-emphasis states are kept.
    void setSampleRate(double rate);
    // Restarts the stream: de-emphasis state, post filter tail and previous sample cleared.
    void reset();

private:
    double sampleRate;                          // Hz
    Zelvaro::complex<double> previous;          // conjugate of the previous input sample
    FastFir64f postFilter;                      // 700 taps, Hamming, band +-15000 / sampleRate
    Zelvaro::complex<double> deemphasisState;   // last de-emphasis output, per component
    double deemphasisCoef;                      // a = 1 - exp(-1 / (sampleRate 50 us))
};
