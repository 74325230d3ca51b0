// Automatic notch: removes steady tones from complex<double> samples in place.
//
// A complex adaptive linear predictor with a decorrelation delay: from samples 45 to 108 steps
// old it predicts the current sample and outputs the prediction error. Only what stays
// predictable over that delay, that is steady tones, is removed; speech and noise pass. The
// weights adapt by a leaky normalised LMS rule. Switched off, the block leaves samples and its
// state untouched.
//
// No locks, no messages, no platform calls: the owner serialises every call, reset and
// setEnabled included.
#pragma once

#include "blocks/complex.h"

#include <QVector>

class AutoNotch64f
{
public:
    using Sample = Zelvaro::complex<double>;

    // Off, zero history and weights.
    AutoNotch64f();

    // When enabled, replaces the n samples of x by their prediction errors and adapts; when
    // disabled, or for n <= 0, nothing. Any block length.
    void process(Sample* x, int n);
    // Zeroes history and weights; position and the settings stay.
    void reset();
    // Whether the block is switched on.
    bool isEnabled() const;
    // Switches the block; a change of state also resets it, so it always starts from zero
    // weights.
    void setEnabled(bool on);

private:
    friend struct AutoNotch64fProbe; // read access for the unit tests

    static constexpr int kHistoryLength = 1024;
    static constexpr int kWeightSlots = 2048;
    static constexpr int kTaps = 64;

    int position;             // history slot of the next sample; moves one step back per sample
    int mask;                 // history length - 1 (1023)
    int delay;                // decorrelation delay, samples (45)
    double mu;                // adaptation step (0.0025)
    double leak;              // weight leakage (0.001)
    int taps;                 // predictor weights in use (64)
    bool enabled;             // switched on
    QVector<Sample> history;  // the last 1024 inputs; m steps older than the newest at
                              // (position + m) & mask
    QVector<Sample> weights;  // w0 .. w(taps-1) in the first taps entries of 2048
    QVector<double> delayLine; // history again, split for the vector sums: real parts, imaginary
                               // parts and powers |x|^2, each as slots 0 .. 1023 then 0 .. 63
                               // repeated so every window is contiguous; then the weights split
                               // into real and imaginary parts while a block runs
};
