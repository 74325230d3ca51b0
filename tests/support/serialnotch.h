// The automatic notch as first written, one serial sum per quantity in tap order: the
// reference whose outputs the block's independent-accumulator sums follow to within rounding
// (its test), and the speed they are measured against (its benchmark). Header only.
#pragma once

#include "blocks/complex.h"

#include <algorithm>
#include <vector>

namespace notchreference {

using cd = Zelvaro::complex<double>;

// The leaky NLMS predictor with a 45-sample delay and 64 taps.
class SerialNotch
{
public:
    SerialNotch() : history(1024), weights(64) {}

    void process(cd* x, int n)
    {
        const double leakFactor = 1.0 - 0.001 * 0.0025;
        for (int i = 0; i < n; ++i) {
            const cd in = x[i];
            history[pos] = in;
            const int start = (pos + 45) & 1023;
            const cd* d = history.data() + start;
            cd window[64];
            if (start + 63 > 1023) {
                for (int k = 0; k < 64; ++k)
                    window[k] = history[(start + k) & 1023];
                d = window;
            }
            double energy = 0.0, yr = 0.0, yi = 0.0;
            for (int k = 0; k < 64; ++k) {
                const cd w = weights[k];
                energy = (d[k].im * d[k].im + d[k].re * d[k].re) + energy;
                yr = yr + (d[k].re * w.re + d[k].im * w.im);
                yi = yi + (d[k].im * w.re - d[k].re * w.im);
            }
            const double er = in.re - yr;
            const double ei = in.im - yi;
            x[i] = cd(er, ei);
            const double g = 0.0025 / std::max(1e-10, energy);
            const double ur = er * g;
            const double ui = -(ei * g);
            for (int k = 0; k < 64; ++k) {
                cd& w = weights[k];
                const double wr = w.re, wi = w.im;
                w.re = (d[k].re * ur - d[k].im * ui) + leakFactor * wr;
                w.im = (d[k].im * ur + d[k].re * ui) + leakFactor * wi;
            }
            pos = (pos + 1023) & 1023;
        }
    }

private:
    std::vector<cd> history;
    std::vector<cd> weights;
    int pos = 0;
};

} // namespace notchreference
