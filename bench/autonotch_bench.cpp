// AutoNotch64f on blocks of 4,096 audio samples beside the same predictor written with one
// serial sum per quantity, as the block was first written (the "serial sums" side): the gain
// of the independent accumulators, measured in the same run.
#include "common.h"

#include "blocks/autonotch.h"

#include <algorithm>
#include <vector>

namespace {

using namespace bench;

// The leaky NLMS predictor with a 45-sample delay and 64 taps, each sum serial in tap order.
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

// Each iteration notches a fresh copy of the same baseband, so the predictor keeps adapting.
template <typename Notch>
void run(benchmark::State& state, Notch& notch)
{
    Buffer<cd> input(kBlock);
    Buffer<cd> data(kBlock);
    fillBaseband(input.get(), kBlock, 1.0, 11);
    for (auto _ : state) {
        std::copy(input.get(), input.get() + kBlock, data.get());
        notch.process(data.get(), kBlock);
        benchmark::DoNotOptimize(data.get());
    }
    countItems(state, kBlock);
}

void serial(benchmark::State& state)
{
    SerialNotch notch;
    run(state, notch);
}

void ours(benchmark::State& state)
{
    AutoNotch64f notch;
    notch.setEnabled(true);
    run(state, notch);
}

const bool registered = [] {
    const std::string op = "AutoNotch64f, blocks of 4096";
    add(op, "serial sums", serial);
    add(op, "ours", ours);
    return true;
}();

} // namespace
