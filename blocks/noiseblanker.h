// Impulse noise blanker for a receiver's complex baseband stream.
#pragma once

#include "blocks/complex.h"

#include <array>

// Replaces seven output samples by zero whenever a sample's magnitude exceeds the running
// average of the magnitudes by the factor 2.65. The output runs two samples behind the input,
// so a window starts two samples before the detected impulse and covers its rising edge.
// A NaN or infinite magnitude is kept out of the running average (one such sample would
// otherwise disable blanking until the next reset); an infinite one still triggers a window.
// A value type: copies and moves carry the whole state, delay line included. No locks: calls on
// one blanker must not overlap (the engine serialises its thread's process with the control
// thread's setEnabled).
class NoiseBlanker64f
{
public:
    // Disabled, average 1.0, empty delay line.
    NoiseBlanker64f();

    // Blanks the n samples at x in place. Disabled, n < 1 or a null x: the block is untouched and
    // the state does not advance (no delay while disabled). Any n is accepted; always true.
    bool process(Zelvaro::complex<double>* x, int n);
    // Switches blanking on or off; a change resets the state, an unchanged value does nothing.
    void setEnabled(bool on);
    // Average back to 1.0, delay line zeroed, window closed; the switch is kept.
    void reset();

private:
    static constexpr int kDelaySlots = 8;     // ring of the two-sample delay, indexed with AND 7
    static constexpr int kDelayMask = kDelaySlots - 1;

    bool enabled;                             // blanking applied
    static constexpr double threshold = 2.65; // trigger ratio magnitude / average
    double average;                           // running average of input magnitudes, weight 0.001
    int readIndex;                            // delay slot of the next output, writeIndex + 2 mod 8
    int writeIndex;                           // delay slot of the next input, 0..7
    int blankCount;                           // outputs still to blank after the current one, 0..6
    std::array<Zelvaro::complex<double>, kDelaySlots> delay; // the delay line
};
