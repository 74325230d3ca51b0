// Second-order IIR section: coefficient design for eight kinds and a state reset.
#pragma once

// One section H(z) = (a0 + a1 z^-1 + a2 z^-2) / (1 + b1 z^-1 + b2 z^-2), designed with the
// bilinear transform, K = tan(pi fc). The coefficients are the block's product and are read
// directly; no operation filters samples. No locks; the owner serialises calls.
class Biquad64f
{
public:
    // Design kind for calc, a plain int. 3 and any value outside 0..7 design nothing.
    enum BiquadType : int {
        LowPass = 0,   // second-order low-pass
        HighPass = 1,  // second-order high-pass
        BandPass = 2,  // band-pass, 0 dB at the centre
        Notch = 4,     // band-stop
        Peak = 5,      // peaking equaliser of gainDb
        LowShelf = 6,  // low shelf of gainDb
        HighShelf = 7, // high shelf of gainDb
    };

    // All fields 0, then calc(Peak, 0.1, 1.0, 0.0): the identity section H(z) = 1.
    Biquad64f();

    // Designs the five coefficients for kind type (a BiquadType; others leave them unchanged).
    // fc: corner or centre frequency / sample rate (normalised, meaningful in (0, 0.5)).
    // Q: quality factor, below 0.1 or NaN taken as 0.1; ignored by the shelves.
    // gainDb: boost (>= 0) or cut (< 0, NaN) in dB for Peak and the shelves; ignored otherwise.
    // The state is not touched.
    void calc(int type, double fc, double Q, double gainDb);
    // Zeroes the four state values; the coefficients stay.
    void reset();

    double a0;       // feed-forward coefficient of x[n]
    double a1;       // feed-forward coefficient of x[n-1]
    double a2;       // feed-forward coefficient of x[n-2]
    double b1;       // feedback coefficient of y[n-1]
    double b2;       // feedback coefficient of y[n-2]
    double state[4]; // filter state, zero after construction and reset
};
