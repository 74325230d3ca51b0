// Output stage of the receive audio: peak limiter, then clipper, both in place.
#pragma once

#include "blocks/complex.h"

#include <cstdint>

// Follows, sample by sample, the gain that brings the magnitude down to 1 (never above 1):
// lowers it with the attack weight, holds it 20 ms after the last lowering, then recovers with
// the decay weight. Weights are 1 - exp(-1000 / (ms * rate)), each kept beside its complement.
// No locks; the channel serialises every call under its own mutex.
class PeakLimiter64f
{
public:
    // Disabled, 48000 Hz, attack 1 ms, decay 20 ms, hold 0.02 s, gain 1.
    PeakLimiter64f();

    // Switches limiting on (there is no switch off).
    void setEnabled();
    // Sample rate in Hz, stored unchecked; gain back to 1, both weights recomputed, hold counter 0.
    void setSampleRate(double rate);
    // Attack time in ms, clamped to [0.01, 100] (NaN gives 0.01); attack weight recomputed, hold
    // counter 0.
    void setAttack(double ms);
    // Decay time in ms, clamped to [1, 100] (NaN gives 1); decay weight recomputed, hold counter kept.
    void setDecay(double ms);
    // Hold time 20 ms (0.02 s).
    void setHold();
    // Limits the n samples at x in place; disabled, n = 0 or a null x: untouched. Any n accepted.
    void process(Zelvaro::complex<double>* x, unsigned n);

private:
    bool enabled;          // limiting applied
    double sampleRate;     // Hz
    double attackMs;       // attack time constant, ms, 0.01..100
    double decayMs;        // decay time constant, ms, 1..100
    double gain;           // current linear gain, in (0, 1] once limiting has run
    uint32_t holdCounter;  // samples with the target above the gain since the last attack step
    double attackCoef[2];  // attack weight a, then 1 - a
    double decayCoef[2];   // decay weight d, then 1 - d
    double holdSec;        // hold time, s
};

// Clamps the real and the imaginary part of every sample to [-1, 1]; a NaN part becomes -1.
// No state besides its switch.
class Clipper64f
{
public:
    // Disabled.
    Clipper64f();

    // Switches clipping on (there is no switch off).
    void setEnabled();
    // Clips the n samples at x in place; disabled, n = 0 or a null x: untouched.
    void process(Zelvaro::complex<double>* x, unsigned n);

private:
    bool enabled; // clipping applied
};
