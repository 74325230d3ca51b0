// DcBlocker64f: first-order recursive high-pass that removes the DC part of a complex stream.
#pragma once

#include "blocks/complex.h"

// H(z) = (1 - z^-1) / (1 - R z^-1), run separately on re and im, in place, with
// R = exp(-1000 / (timeConstant * sampleRate)). Zero gain at DC, about unity well above the
// corner near 1000 / (2 pi timeConstant) Hz. State carries over between calls, so a stream cut
// into blocks gives the same output as one call on the whole stream. No lock: the owner
// serialises every call.
class DcBlocker64f
{
public:
    // 1 ms at 48000 Hz, state (0, 0).
    DcBlocker64f();

    // Filters n samples at x in place. n of 0 or less, or a null x, does nothing.
    void process(Zelvaro::complex<double>* x, int n);
    // Clears lastInput and lastOutput; pole and settings stay.
    void reset();
    // Time constant in ms (finite, > 0); recomputes pole and keeps the state, so the corner
    // moves without a click. A value that is not finite and positive is refused with a warning
    // and changes nothing (it would make the filter unstable or meaningless).
    void setTimeConstant(float ms);
    // Sample rate in Hz (finite, > 0); recomputes pole and clears the state. Refused like
    // setTimeConstant when not finite and positive.
    void setSampleRate(double rate);

private:
    void updatePole();

    double pole;                          // R, in (0, 1) for accepted settings
    double timeConstant;                  // ms
    double sampleRate;                    // Hz
    Zelvaro::complex<double> lastInput;   // x[n-1] per component
    Zelvaro::complex<double> lastOutput;  // y[n-1] per component
};
