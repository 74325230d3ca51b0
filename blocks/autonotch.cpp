#include "autonotch.h"

#include <algorithm>

AutoNotch64f::AutoNotch64f()
    : position(0),
      mask(kHistoryLength - 1),
      delay(45),
      mu(0.0025),
      leak(0.001),
      taps(kTaps),
      enabled(false),
      history(kHistoryLength),
      weights(kWeightSlots)
{
    reset();
}

void AutoNotch64f::process(Sample* x, int n)
{
    if (!enabled || n <= 0 || x == nullptr)
        return;

    const double leakFactor = 1.0 - leak * mu;
    const double step = mu;
    const int count = taps;
    const int m = mask;
    const int lag = delay;
    Sample* h = history.data();
    Sample* w = weights.data();
    int pos = position;
    Sample window[kTaps]; // the delayed samples when they wrap round the end of the ring

    for (int i = 0; i < n; ++i) {
        const Sample in = x[i];
        h[pos] = in;

        // d_k = h[(pos + lag + k) & m]: contiguous unless the window wraps.
        const int start = (pos + lag) & m;
        const Sample* d = h + start;
        if (start + count - 1 > m) {
            for (int k = 0; k < count; ++k)
                window[k] = h[(start + k) & m];
            d = window;
        }

        // Energy of the delayed samples and the prediction y = sum d_k conj(w_k), in order of k.
        double energy = 0.0;
        double yr = 0.0;
        double yi = 0.0;
        for (int k = 0; k < count; ++k) {
            const double dr = d[k].re;
            const double di = d[k].im;
            const double wr = w[k].re;
            const double wi = w[k].im;
            energy = (di * di + dr * dr) + energy;
            yr = yr + (dr * wr + di * wi);
            yi = yi + (di * wr - dr * wi);
        }

        const double er = in.re - yr;
        const double ei = in.im - yi;
        x[i] = Sample(er, ei);

        // Leaky NLMS step: w_k = d_k conj(e) g + leakFactor w_k, g = mu / max(1e-10, E).
        const double g = step / std::max(1e-10, energy);
        const double ur = er * g;
        const double ui = -(ei * g);
        for (int k = 0; k < count; ++k) {
            const double dr = d[k].re;
            const double di = d[k].im;
            const double wr = w[k].re;
            const double wi = w[k].im;
            w[k].re = (dr * ur - di * ui) + leakFactor * wr;
            w[k].im = (di * ur + dr * ui) + leakFactor * wi;
        }

        pos = (pos + m) & m;
    }

    position = pos;
}

void AutoNotch64f::reset()
{
    history.fill(Sample());
    weights.fill(Sample());
}

bool AutoNotch64f::isEnabled() const
{
    return enabled;
}

void AutoNotch64f::setEnabled(bool on)
{
    if (on == enabled)
        return;
    enabled = on;
    reset();
}
