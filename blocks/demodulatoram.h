// AM demodulators for complex baseband at the channel's audio rate, in place.
//
// DemodulatorAM64f is an envelope detector: every sample becomes (m, m), m its magnitude.
// DemodulatorSAM64f is a synchronous detector: a phase-locked loop follows the carrier and the
// in-phase component I against the loop's oscillator becomes (I, I). The loop rotates each
// sample by +phase, so it settles with its phase error alternating near +-pi and I close to
// minus the carrier's envelope; its frequency settles at minus the carrier offset.
//
// Both then run the same post filter, a complex 500-tap FastFir64f for the band
// 0 .. cutoff / sampleRate (only the positive side passes, with the filter's inverted sign),
// and a 1 ms DcBlocker64f. Plain classes, no locks: the owner (the channel) serialises calls.
// Streaming allocates nothing.
#pragma once

#include "blocks/complex.h"
#include "blocks/dcblocker.h"
#include "blocks/fastfir.h"

#include <memory>


class DemodulatorAM64f
{
public:
    // Length of the envelope work array in samples. A longer block is demodulated in segments
    // of at most this many samples; the post filter and DC blocker run on the whole block.
    static constexpr int kEnvelopeLength = 16384;

    // 44,100 Hz, cutoff 5,000 Hz, 500 taps; designs the post filter, allocates the envelope
    // array (out-of-memory exception on failure).
    DemodulatorAM64f();
    ~DemodulatorAM64f();
    DemodulatorAM64f(const DemodulatorAM64f&) = delete;
    DemodulatorAM64f& operator=(const DemodulatorAM64f&) = delete;

    // Demodulates len samples at x in place, any len >= 1. False with " Incorrect input
    // parameters" for a null x or len < 1 (nothing changed); false with the status text on a
    // platform failure (segments before the failing one are already converted; status keeps
    // the failure); false with "Post filter failed!" when the post filter fails (the block
    // holds the envelope, the DC blocker has not run).
    bool process(Zelvaro::complex<double>* x, int len);
    // Sample rate in Hz, finite and > 0 (otherwise refused with " Incorrect input parameters").
    // Nothing when fuzzily equal to the current rate; else clears the DC blocker and redesigns
    // the post filter for the band 0 .. cutoff / rate.
    void setSampleRate(double rate);
    // Upper edge of the post filter in Hz (the band is bounded to half the rate). Nothing when
    // fuzzily equal to the current cutoff; else redesigns the post filter.
    void setCutoff(double hz);
    // Restarts the stream: empties the post filter's tail and clears the DC blocker.
    void reset();

private:
    int status;                                 // platform status of the last call, 0 = success
    double sampleRate;                          // Hz
    double cutoff;                              // upper edge of the post filter, Hz
    int taps;                                   // post filter length, 500
    DcBlocker64f dcBlocker;                     // 1 ms DC blocker at sampleRate
    FastFir64f postFilter;                      // band 0 .. cutoff / sampleRate, Blackman-Nuttall
    std::unique_ptr<double[]> envelope;         // magnitudes of the current segment, kEnvelopeLength
};

class DemodulatorSAM64f
{
public:
    // 44,100 Hz, cutoff 5,000 Hz, 500 taps, loop at rest (phase and frequency 0); designs the
    // post filter.
    DemodulatorSAM64f();
    ~DemodulatorSAM64f();
    DemodulatorSAM64f(const DemodulatorSAM64f&) = delete;
    DemodulatorSAM64f& operator=(const DemodulatorSAM64f&) = delete;

    // Demodulates len samples at x in place, any len >= 1; the loop's phase is reduced once
    // per block into (-2 pi, 2 pi). False with " Incorrect input parameters" for a null x or
    // len < 1 (nothing changed); false with "Post filter failed!" when the post filter fails
    // (the block holds the detector output, the DC blocker has not run).
    bool process(Zelvaro::complex<double>* x, int len);
    // Sample rate in Hz, finite and > 0 (otherwise refused with " Incorrect input parameters").
    // Nothing when fuzzily equal to the current rate; else new loop gains for a 30 Hz loop,
    // DC blocker cleared, post filter redesigned. The loop state is kept.
    void setSampleRate(double rate);
    // Upper edge of the post filter in Hz. Nothing when fuzzily equal to the current cutoff;
    // else redesigns the post filter.
    void setCutoff(double hz);
    // Restarts the stream: the loop returns to rest (phase and frequency 0), the post filter's
    // tail is emptied and the DC blocker cleared.
    void reset();

    // Loop oscillator phase in radians, in (-2 pi, 2 pi) between blocks.
    double currentPhase() const { return phase; }
    // Loop frequency in radians per sample (minus the carrier offset once locked).
    double currentFrequency() const { return frequency; }

private:
    double sampleRate;                          // Hz
    double cutoff;                              // upper edge of the post filter, Hz
    int taps;                                   // post filter length, 500
    DcBlocker64f dcBlocker;                     // 1 ms DC blocker at sampleRate
    FastFir64f postFilter;                      // band 0 .. cutoff / sampleRate, Blackman-Nuttall
    double phase;                               // loop oscillator phase, radians
    double frequency;                           // loop frequency, radians per sample
    double frequencyMin;                        // lower clamp of frequency, -1000 rad/sample
    double frequencyMax;                        // upper clamp of frequency, +1000 rad/sample
    double alpha;                               // proportional gain, 2 pi 30 / sampleRate
    double beta;                                // integral gain, alpha^2 / 4
};
