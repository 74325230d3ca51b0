// The fused mixer: a tone made from two tables and a chunk phasor, multiplied into the block in
// the same pass.
#include "platform/ipp_dispatch.h"
#include "platform/kernels.h"
#include "platform/simd.h"
#include "platform/tonephase.h"

#include <cmath>

using namespace velmor::tone;

namespace {

using velmor::simd::load;
using velmor::simd::store;
using velmor::simd::swapped;
typedef velmor::simd::V4d Pair; // two complex samples, {re0, im0, re1, im1}

// x[k] *= b exp(j 2 pi f k) for k < n <= kStep, b = br + j bi: the tone sample
// (br tr - bi ti) + j (br ti + bi tr), then the complex product, each as in ippsTone_64fc
// followed by ippsMul_64fc_I.
VELMOR_HOT void mixSegment(const VelmorToneTable& t, double br, double bi, Ipp64fc* x, int n)
{
    double* d = &x[0].re;
    const Pair r = {br, br, br, br};
    const Pair i = {bi, bi, bi, bi};
    // The imaginary part enters the product with the signs (-, +) per sample.
    const Pair rs = {-br, br, -br, br};
    const Pair is = {-bi, bi, -bi, bi};
    int k = 0;
    for (; k + 2 <= n; k += 2) {
        const Pair tr = load(t.stepRe + 2 * k);
        const Pair ti = load(t.stepIm + 2 * k);
        const Pair toneRe = r * tr - i * ti;  // tone re, in both lanes of each sample
        const Pair toneIm = rs * ti + is * tr; // tone im, signed (-, +)
        const Pair v = load(d + 2 * k);
        store(d + 2 * k, toneRe * v + toneIm * swapped(v));
    }
    for (; k < n; ++k) {
        const double tr = t.stepRe[2 * k], ti = t.stepIm[2 * k];
        const double ar = br * tr - bi * ti;
        const double ai = br * ti + bi * tr;
        const double xr = x[k].re, xi = x[k].im;
        x[k].re = ar * xr - ai * xi;
        x[k].im = ar * xi + ai * xr;
    }
}

} // namespace

IppStatus velmorToneTable(VelmorToneTable* t, Ipp64f rFreq)
{
    if (t == nullptr)
        return ippStsNullPtrErr;
    if (!(rFreq >= 0.0 && rFreq < 1.0))
        return ippStsToneFreqErr;
    t->frequency = rFreq;
    for (int k = 0; k < VelmorToneTable::kStep; ++k) {
        const double a = angleOf(0.0, cyclesOf(rFreq, double(k)));
        t->stepRe[2 * k] = t->stepRe[2 * k + 1] = std::cos(a);
        t->stepIm[2 * k] = t->stepIm[2 * k + 1] = std::sin(a);
    }
    for (int m = 0; m < VelmorToneTable::kSegments; ++m) {
        const double a = angleOf(0.0, cyclesOf(rFreq, double(m) * VelmorToneTable::kStep));
        t->segmentRe[m] = std::cos(a);
        t->segmentIm[m] = std::sin(a);
    }
    return ippStsNoErr;
}

IppStatus velmorMulTone_64fc_I(const VelmorToneTable* t, Ipp64fc* pSrcDst, int len,
                               Ipp64f* pPhase)
{
    if (t == nullptr || pSrcDst == nullptr || pPhase == nullptr)
        return ippStsNullPtrErr;
    if (len < 1)
        return ippStsSizeErr;
    const double phase = *pPhase;
    if (!(phase >= 0.0 && phase < kTwoPi))
        return ippStsTonePhaseErr;

    constexpr int step = VelmorToneTable::kStep;
    constexpr int chunk = step * VelmorToneTable::kSegments;
    const double f = t->frequency;
    for (int start = 0; start < len; start += chunk) {
        const double a = angleOf(phase, cyclesOf(f, double(start)));
        const double pr = std::cos(a), pi = std::sin(a);
        const int n = len - start < chunk ? len - start : chunk;
        for (int m = 0, done = 0; done < n; ++m, done += step) {
            const double sr = t->segmentRe[m], si = t->segmentIm[m];
            mixSegment(*t, pr * sr - pi * si, pr * si + pi * sr, pSrcDst + start + done,
                       n - done < step ? n - done : step);
        }
    }
    *pPhase = advancePhase(phase, cyclesOf(f, double(len)));
    return ippStsNoErr;
}
