/*
 * Turns a filter kind, a normalised frequency, a Q and a gain into the five coefficients of a
 * second-order section, and filters nothing itself. A design overwrites the public coefficients
 * and leaves the state array alone, while a reset does the reverse. Each kind scales by its own
 * norm so that the leading feedback coefficient is 1, which is why that one is not stored.
 */
#include "blocks/biquad.h"

#include "blocks/fastmath.h"

#include <cmath>

Biquad64f::Biquad64f() : a0(0.0), a1(0.0), a2(0.0), b1(0.0), b2(0.0), state{0.0, 0.0, 0.0, 0.0}
{
    // A gain of 0 dB makes V = 1, so numerator and denominator coincide: a1 = b1, a2 = b2 and a0 =
    // 1.
    calc(Peak, 0.1, 1.0, 0.0);
}

void Biquad64f::calc(int type, double fc, double Q, double gainDb)
{
    const double sqrt2 = 1.4142135623730951;
    const double q = std::fmax(0.1, Q); // a NaN Q gives 0.1
    // Taken from the size of the gain, so -6 dB gives the same 1.995 as +6 dB. The sign only picks
    // the branch: a cut swaps the boost's numerator and denominator, so equal boost and cut
    // cancel.
    const double V = std::pow(10.0, std::fabs(gainDb) / 20.0);
    // Prewarping puts the corner or centre at fc after the bilinear transform; fc = 0.25 gives K =
    // 1.
    const double K = std::tan(kPi64 * fc);
    const double KK = K * K;
    const bool boost = gainDb >= 0.0; // NaN counts as a cut
    const double sqrt2V = std::sqrt(2.0 * V);
    double norm;

    switch (type) {
    case LowPass:
        // With fc = 0.25 and Q = 0.7071, norm = 1 / 3.4142 = 0.2929, b1 = 0 and b2 = 0.1716; the
        // gain at DC is 4 a0 / (1 + b1 + b2) = 1.
        norm = 1.0 / (1.0 + K / q + KK);
        a0 = KK * norm;
        a1 = 2.0 * a0;
        a2 = a0;
        b1 = 2.0 * (KK - 1.0) * norm;
        b2 = (1.0 - K / q + KK) * norm;
        break;
    case HighPass:
        norm = 1.0 / (1.0 + K / q + KK);
        a0 = norm;
        a1 = -2.0 * norm;
        a2 = norm;
        b1 = 2.0 * (KK - 1.0) * norm;
        b2 = (1.0 - K / q + KK) * norm;
        break;
    case BandPass:
        norm = 1.0 / (1.0 + K / q + KK);
        a0 = K / q * norm;
        a1 = 0.0;
        a2 = -a0;
        b1 = 2.0 * (KK - 1.0) * norm;
        b2 = (1.0 - K / q + KK) * norm;
        break;
    case Notch:
        norm = 1.0 / (1.0 + K / q + KK);
        a0 = (1.0 + KK) * norm;
        a1 = 2.0 * (KK - 1.0) * norm;
        a2 = a0;
        b1 = a1;
        b2 = (1.0 - K / q + KK) * norm;
        break;
    case Peak:
        if (boost) {
            norm = 1.0 / (1.0 + K / q + KK);
            a0 = (1.0 + V * K / q + KK) * norm;
            a1 = 2.0 * (KK - 1.0) * norm;
            a2 = (1.0 - V * K / q + KK) * norm;
            b1 = a1;
            b2 = (1.0 - K / q + KK) * norm;
        } else {
            norm = 1.0 / (1.0 + V * K / q + KK);
            a0 = (1.0 + K / q + KK) * norm;
            a1 = 2.0 * (KK - 1.0) * norm;
            a2 = (1.0 - K / q + KK) * norm;
            b1 = a1;
            b2 = (1.0 - V * K / q + KK) * norm;
        }
        break;
    case LowShelf:
        // The boost reaches V at DC and 1 at half the sample rate; sqrt2 stands where the other
        // kinds have 1 / q.
        if (boost) {
            norm = 1.0 / (1.0 + sqrt2 * K + KK);
            a0 = (1.0 + sqrt2V * K + V * KK) * norm;
            a1 = 2.0 * (V * KK - 1.0) * norm;
            a2 = (1.0 - sqrt2V * K + V * KK) * norm;
            b1 = 2.0 * (KK - 1.0) * norm;
            b2 = (1.0 - sqrt2 * K + KK) * norm;
        } else {
            norm = 1.0 / (1.0 + sqrt2V * K + V * KK);
            a0 = (1.0 + sqrt2 * K + KK) * norm;
            a1 = 2.0 * (KK - 1.0) * norm;
            a2 = (1.0 - sqrt2 * K + KK) * norm;
            b1 = 2.0 * (V * KK - 1.0) * norm;
            b2 = (1.0 - sqrt2V * K + V * KK) * norm;
        }
        break;
    case HighShelf:
        if (boost) {
            norm = 1.0 / (1.0 + sqrt2 * K + KK);
            a0 = (V + sqrt2V * K + KK) * norm;
            a1 = 2.0 * (KK - V) * norm;
            a2 = (V - sqrt2V * K + KK) * norm;
            b1 = 2.0 * (KK - 1.0) * norm;
            b2 = (1.0 - sqrt2 * K + KK) * norm;
        } else {
            // V is the constant term of this denominator, so it belongs in norm.
            norm = 1.0 / (V + sqrt2V * K + KK);
            a0 = (1.0 + sqrt2 * K + KK) * norm;
            a1 = 2.0 * (KK - 1.0) * norm;
            a2 = (1.0 - sqrt2 * K + KK) * norm;
            b1 = 2.0 * (KK - V) * norm;
            b2 = (V - sqrt2V * K + KK) * norm;
        }
        break;
    default: // 3 and anything outside 0..7: no design
        break;
    }
}

void Biquad64f::reset()
{
    for (double& s : state)
        s = 0.0;
}
