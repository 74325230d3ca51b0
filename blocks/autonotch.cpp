#include "blocks/autonotch.h"

#include "platform/ipp_dispatch.h"
#include "platform/simd.h"

#include <algorithm>
#include <cstring>

AutoNotch64f::AutoNotch64f()
    : position(0),
      mask(kHistoryLength - 1),
      delay(45),
      mu(0.0025),
      leak(0.001),
      taps(kTaps),
      enabled(false),
      history(kHistoryLength),
      weights(kWeightSlots),
      delayLine(3 * (kHistoryLength + kTaps) + 2 * kTaps)
{
    reset();
}

namespace {

using velmor::simd::lanes;
using velmor::simd::load;
using velmor::simd::store;
typedef velmor::simd::V4d Quad;

constexpr int kCount = 64; // taps
constexpr int kLanes = 4;  // independent accumulators per part, four taps each

// The block's arrays and settings, as process hands them to the loop. The delay line holds
// the history split into real parts, imaginary parts and powers |x|^2, each as slots
// 0 .. 1023 then 0 .. 63 again, so every window of 64 taps is contiguous.
struct Notch {
    AutoNotch64f::Sample* history;
    double* re;
    double* im;
    double* power;
    double* wr; // the weights, split
    double* wi;
    int historyLength;
    int delay;
    double step;
    double leakFactor;
};

// The energy sum_k |d_k|^2 of a window, in two accumulators of four lanes.
inline __attribute__((always_inline)) double energyOf(const double* power)
{
    Quad a = {}, b = {};
    for (int k = 0; k < kCount; k += 8) {
        a += load(power + k);
        b += load(power + k + 4);
    }
    return lanes(a + b);
}

// The prediction y = sum_k d_k conj(w_k) of the window at re, im, in kLanes accumulators per
// part so that the additions overlap instead of waiting on each other.
struct Accumulators {
    Quad r[kLanes] = {};
    Quad i[kLanes] = {};

    __attribute__((always_inline)) void add(int j, Quad dr, Quad di, Quad wr, Quad wi)
    {
        r[j] += dr * wr + di * wi;
        i[j] += di * wr - dr * wi;
    }

    __attribute__((always_inline)) void sums(double& yr, double& yi) const
    {
        static_assert(kLanes == 4, "the reduction is written for four lanes");
        yr = lanes((r[0] + r[1]) + (r[2] + r[3]));
        yi = lanes((i[0] + i[1]) + (i[2] + i[3]));
    }
};

inline __attribute__((always_inline)) void predict(const double* re, const double* im,
                                                   const double* wr, const double* wi,
                                                   double& yr, double& yi)
{
    Accumulators a;
    for (int k = 0; k < kCount; k += 4 * kLanes)
        for (int j = 0; j < kLanes; ++j) {
            const int t = k + 4 * j;
            a.add(j, load(re + t), load(im + t), load(wr + t), load(wi + t));
        }
    a.sums(yr, yi);
}

// The leaky NLMS step w_k = d_k (ur + j ui) + leakFactor w_k of the window at re, im; with
// nextRe, nextIm the following sample's window, also that sample's prediction over the new
// weights, in the same pass. The one expression of the step for both callers, so a block split
// gives the same rounding.
template <bool alsoPredict>
inline __attribute__((always_inline)) void adapt(const double* re, const double* im, double* wr,
                                                 double* wi, double ur, double ui, double leak,
                                                 const double* nextRe, const double* nextIm,
                                                 double& yr, double& yi)
{
    const Quad u = {ur, ur, ur, ur};
    const Quad v = {ui, ui, ui, ui};
    const Quad l = {leak, leak, leak, leak};
    Accumulators a;
    for (int k = 0; k < kCount; k += 4 * kLanes)
        for (int j = 0; j < kLanes; ++j) {
            const int t = k + 4 * j;
            const Quad dr = load(re + t), di = load(im + t);
            const Quad nr = (dr * u - di * v) + l * load(wr + t);
            const Quad ni = (di * u + dr * v) + l * load(wi + t);
            store(wr + t, nr);
            store(wi + t, ni);
            if (alsoPredict)
                a.add(j, load(nextRe + t), load(nextIm + t), nr, ni);
        }
    if (alsoPredict)
        a.sums(yr, yi);
}

// The per-sample loop over one block, the whole of it in one function so that the processor's
// dispatch picks the wide vectors once per block and the tap loops unroll. Returns the new
// position.
VELMOR_HOT int notchBlock(const Notch& b, AutoNotch64f::Sample* x, int n, int pos)
{
    using Sample = AutoNotch64f::Sample;
    const int m = b.historyLength - 1;

    // d_k = slot (pos + delay + k) & m; the window never holds the newest sample (delay > 0).
    int start = (pos + b.delay) & m;
    double yr, yi;
    predict(b.re + start, b.im + start, b.wr, b.wi, yr, yi);
    double g = b.step / std::max(1e-10, energyOf(b.power + start));
    for (int i = 0; i < n; ++i) {
        const Sample in = x[i];
        const double p = in.im * in.im + in.re * in.re;
        b.history[pos] = in;
        b.re[pos] = in.re;
        b.im[pos] = in.im;
        b.power[pos] = p;
        if (pos < kCount) {
            b.re[pos + b.historyLength] = in.re;
            b.im[pos + b.historyLength] = in.im;
            b.power[pos + b.historyLength] = p;
        }
        // The next window's energy does not depend on this sample's error: its gain is ready
        // before this sample's step ends.
        const int next = (start + m) & m;
        const double gNext = b.step / std::max(1e-10, energyOf(b.power + next));

        // Prediction error, then the leaky NLMS step w_k = d_k conj(e) g + leakFactor w_k,
        // g = mu / max(1e-10, E), fused with the next sample's prediction.
        const double er = in.re - yr;
        const double ei = in.im - yi;
        x[i] = Sample(er, ei);
        const double ur = er * g;
        const double ui = -(ei * g);
        if (i + 1 < n)
            adapt<true>(b.re + start, b.im + start, b.wr, b.wi, ur, ui, b.leakFactor,
                        b.re + next, b.im + next, yr, yi);
        else
            adapt<false>(b.re + start, b.im + start, b.wr, b.wi, ur, ui, b.leakFactor,
                         nullptr, nullptr, yr, yi);

        pos = (pos + m) & m;
        start = next;
        g = gNext;
    }
    return pos;
}

} // namespace

void AutoNotch64f::process(Sample* x, int n)
{
    if (!enabled || n <= 0 || x == nullptr)
        return;

    static_assert(kTaps == kCount, "the loop is written for 64 taps");
    constexpr int line = kHistoryLength + kTaps;
    double* work = delayLine.data();
    double* wr = work + 3 * line;
    double* wi = wr + kTaps;
    Sample* w = weights.data();
    for (int k = 0; k < kTaps; ++k) {
        wr[k] = w[k].re;
        wi[k] = w[k].im;
    }
    const Notch b{history.data(), work, work + line, work + 2 * line, wr, wi,
                  mask + 1, delay, mu, 1.0 - leak * mu};
    position = notchBlock(b, x, n, position);
    for (int k = 0; k < kTaps; ++k)
        w[k] = Sample(wr[k], wi[k]);
}

void AutoNotch64f::reset()
{
    history.fill(Sample());
    weights.fill(Sample());
    delayLine.fill(0.0);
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
