#include "blocks/limiter.h"

#include "blocks/fastmath.h"

#include <cmath>

namespace {

// One-pole weight 1 - exp(-1000 / (ms * rate)) and its complement.
void onePole(double coef[2], double ms, double rate)
{
    coef[0] = 1.0 - std::exp(-1000.0 / (ms * rate));
    coef[1] = 1.0 - coef[0];
}

} // namespace

PeakLimiter64f::PeakLimiter64f()
    : enabled(false), sampleRate(48000.0), attackMs(1.0), decayMs(20.0), gain(1.0), holdCounter(0),
      attackCoef{0.0, 0.0}, decayCoef{0.0, 0.0}, holdSec(0.02)
{
    onePole(attackCoef, attackMs, sampleRate);
    onePole(decayCoef, decayMs, sampleRate);
}

void PeakLimiter64f::setEnabled()
{
    enabled = true;
}

void PeakLimiter64f::setSampleRate(double rate)
{
    sampleRate = rate;
    gain = 1.0;
    onePole(attackCoef, attackMs, sampleRate);
    onePole(decayCoef, decayMs, sampleRate);
    holdCounter = 0;
}

void PeakLimiter64f::setAttack(double ms)
{
    attackMs = std::fmin(std::fmax(ms, 0.01), 100.0); // fmax maps NaN to the lower bound
    onePole(attackCoef, attackMs, sampleRate);
    holdCounter = 0;
}

void PeakLimiter64f::setDecay(double ms)
{
    decayMs = std::fmin(std::fmax(ms, 1.0), 100.0);
    onePole(decayCoef, decayMs, sampleRate);
}

void PeakLimiter64f::setHold()
{
    holdSec = 0.02;
}

void PeakLimiter64f::process(Zelvaro::complex<double>* x, unsigned n)
{
    if (!enabled || n == 0 || !x)
        return;

    // Hold length in samples (960 at 48 kHz). A negative or NaN rate gives 0 and an absurdly
    // large one a capped count, instead of an undefined conversion; the cap leaves the counter
    // room to stop one past it.
    const double holdTime = holdSec * sampleRate;
    const uint32_t holdSamples = holdTime >= 4294967294.0 ? 4294967294u
                                 : holdTime > 0.0          ? uint32_t(holdTime)
                                                           : 0u;
    const double a = attackCoef[0];
    const double ca = attackCoef[1];
    const double d = decayCoef[0];
    const double cd = decayCoef[1];
    double g = gain;
    uint32_t hold = holdCounter;

    for (unsigned i = 0; i < n; ++i) {
        const float p = float(x[i].re * x[i].re + x[i].im * x[i].im);
        float r = fastInvSqrt(p);
        // An infinite power gives a negative estimate; its true inverse root is 0. A NaN stays
        // NaN and leaves the gain alone below.
        if (r < 0.0f)
            r = 0.0f;
        const double target = double(1.0f < r ? 1.0f : r);
        if (target > g) {
            // The counter stops one past the hold, where it already selects the decay step, so
            // it never wraps round into a new hold.
            if (hold > holdSamples)
                g = cd * g + d * target;
            else
                ++hold;
        } else if (g > target) {
            g = ca * g + a * target;
            hold = 0;
        }
        x[i].re *= g;
        x[i].im *= g;
    }
    gain = g;
    holdCounter = hold;
}

Clipper64f::Clipper64f() : enabled(false)
{
}

void Clipper64f::setEnabled()
{
    enabled = true;
}

void Clipper64f::process(Zelvaro::complex<double>* x, unsigned n)
{
    if (!enabled || n == 0 || !x)
        return;
    for (unsigned i = 0; i < n; ++i) {
        double re = x[i].re > 1.0 ? 1.0 : x[i].re;
        re = re > -1.0 ? re : -1.0;
        double im = x[i].im > 1.0 ? 1.0 : x[i].im;
        im = im > -1.0 ? im : -1.0;
        x[i].re = re;
        x[i].im = im;
    }
}
