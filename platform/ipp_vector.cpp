// Vector arithmetic, conversion, statistics, tone generation and log10.
//
// The loops are plain element loops that the compiler vectorises at -O3. The arrays of one
// call may overlap (an in-place call passing the same array twice, the AM demodulator's
// envelope as both sources), so no pointer is declared restrict: the compiler checks for
// overlap at run time and falls back to the scalar loop when there is one.
#include "platform/ipp.h"
#include "platform/ipp_dispatch.h"
#include "platform/tonephase.h"

#include <cmath>
#include <cstring>

using namespace velmor::tone;

namespace {

// Argument checks shared by every function: pointers first, then the length.
template <typename... P>
inline bool anyNull(const P*... p)
{
    return ((p == nullptr) || ...);
}

template <typename... P>
inline IppStatus checkArgs(int len, const P*... p)
{
    if (anyNull(p...))
        return ippStsNullPtrErr;
    if (len < 1)
        return ippStsSizeErr;
    return ippStsNoErr;
}

template <typename T>
void fill(T val, T* dst, int len)
{
    for (int i = 0; i < len; ++i)
        dst[i] = val;
}

template <typename C>
void zeroComplex(C* dst, int len)
{
    for (int i = 0; i < len; ++i) {
        dst[i].re = 0;
        dst[i].im = 0;
    }
}

template <typename C>
VELMOR_HOT void mulComplex(const C* src, C* srcDst, int len)
{
    for (int i = 0; i < len; ++i) {
        const auto ar = src[i].re, ai = src[i].im;
        const auto br = srcDst[i].re, bi = srcDst[i].im;
        srcDst[i].re = ar * br - ai * bi;
        srcDst[i].im = ar * bi + ai * br;
    }
}

template <typename C>
VELMOR_HOT void mulComplexConst(C val, C* srcDst, int len)
{
    const auto ar = val.re, ai = val.im;
    for (int i = 0; i < len; ++i) {
        const auto br = srcDst[i].re, bi = srcDst[i].im;
        srcDst[i].re = ar * br - ai * bi;
        srcDst[i].im = ar * bi + ai * br;
    }
}

template <typename C, typename T>
VELMOR_HOT void magnitude(const C* src, T* dst, int len)
{
    for (int i = 0; i < len; ++i)
        dst[i] = std::sqrt(src[i].re * src[i].re + src[i].im * src[i].im);
}

// Eight independent lanes let the compiler keep the sum in vector registers without
// reassociating a single running value.
constexpr int kLanes = 8;

// Minimum and maximum through 16-byte vectors (native on every x86-64 target): the
// compiler does not vectorise a min/max reduction by itself without fast-math.
template <typename T>
void minMax(const T* src, int len, T* pMin, T* pMax)
{
    typedef T Vec __attribute__((vector_size(16)));
    constexpr int width = int(sizeof(Vec) / sizeof(T));
    T mn = src[0], mx = src[0];
    int i = 0;
    if (len >= width) {
        Vec lo, hi;
        std::memcpy(&lo, src, sizeof(Vec));
        hi = lo;
        for (i = width; i <= len - width; i += width) {
            Vec v;
            std::memcpy(&v, src + i, sizeof(Vec));
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        for (int j = 0; j < width; ++j) {
            mn = lo[j] < mn ? lo[j] : mn;
            mx = hi[j] > mx ? hi[j] : mx;
        }
    }
    for (; i < len; ++i) {
        mn = src[i] < mn ? src[i] : mn;
        mx = src[i] > mx ? src[i] : mx;
    }
    *pMin = mn;
    *pMax = mx;
}

// Table length for a block of len samples: about sqrt(len), so that the sin/cos pairs of the
// table and of the per-segment base phasors are balanced.
constexpr int kMaxToneTable = 128;

inline int toneTableLength(int len)
{
    int k = 1;
    while (k < kMaxToneTable && k * k < len)
        k *= 2;
    return k;
}

void rotateSegment(double br, double bi, const double* tr, const double* ti, Ipp64fc* dst, int n)
{
    for (int k = 0; k < n; ++k) {
        dst[k].re = br * tr[k] - bi * ti[k];
        dst[k].im = br * ti[k] + bi * tr[k];
    }
}

} // namespace

IppStatus ippsZero_32f(Ipp32f* pDst, int len)
{
    const IppStatus s = checkArgs(len, pDst);
    if (s == ippStsNoErr)
        fill(0.0f, pDst, len);
    return s;
}

IppStatus ippsZero_64f(Ipp64f* pDst, int len)
{
    const IppStatus s = checkArgs(len, pDst);
    if (s == ippStsNoErr)
        fill(0.0, pDst, len);
    return s;
}

IppStatus ippsZero_32fc(Ipp32fc* pDst, int len)
{
    const IppStatus s = checkArgs(len, pDst);
    if (s == ippStsNoErr)
        zeroComplex(pDst, len);
    return s;
}

IppStatus ippsZero_64fc(Ipp64fc* pDst, int len)
{
    const IppStatus s = checkArgs(len, pDst);
    if (s == ippStsNoErr)
        zeroComplex(pDst, len);
    return s;
}

IppStatus ippsSet_32f(Ipp32f val, Ipp32f* pDst, int len)
{
    const IppStatus s = checkArgs(len, pDst);
    if (s == ippStsNoErr)
        fill(val, pDst, len);
    return s;
}

IppStatus ippsSet_64f(Ipp64f val, Ipp64f* pDst, int len)
{
    const IppStatus s = checkArgs(len, pDst);
    if (s == ippStsNoErr)
        fill(val, pDst, len);
    return s;
}

IppStatus ippsCopy_64fc(const Ipp64fc* pSrc, Ipp64fc* pDst, int len)
{
    const IppStatus s = checkArgs(len, pSrc, pDst);
    if (s != ippStsNoErr)
        return s;
    // memmove semantics: an overlapping copy still gives the source as it was.
    if (pDst > pSrc && pDst < pSrc + len) {
        for (int i = len - 1; i >= 0; --i)
            pDst[i] = pSrc[i];
    } else {
        for (int i = 0; i < len; ++i)
            pDst[i] = pSrc[i];
    }
    return s;
}

IppStatus ippsAdd_64fc_I(const Ipp64fc* pSrc, Ipp64fc* pSrcDst, int len)
{
    const IppStatus s = checkArgs(len, pSrc, pSrcDst);
    if (s != ippStsNoErr)
        return s;
    for (int i = 0; i < len; ++i) {
        pSrcDst[i].re += pSrc[i].re;
        pSrcDst[i].im += pSrc[i].im;
    }
    return s;
}

IppStatus ippsAddC_32f_I(Ipp32f val, Ipp32f* pSrcDst, int len)
{
    const IppStatus s = checkArgs(len, pSrcDst);
    if (s != ippStsNoErr)
        return s;
    for (int i = 0; i < len; ++i)
        pSrcDst[i] += val;
    return s;
}

IppStatus ippsAddC_64f_I(Ipp64f val, Ipp64f* pSrcDst, int len)
{
    const IppStatus s = checkArgs(len, pSrcDst);
    if (s != ippStsNoErr)
        return s;
    for (int i = 0; i < len; ++i)
        pSrcDst[i] += val;
    return s;
}

IppStatus ippsMul_32f_I(const Ipp32f* pSrc, Ipp32f* pSrcDst, int len)
{
    const IppStatus s = checkArgs(len, pSrc, pSrcDst);
    if (s != ippStsNoErr)
        return s;
    for (int i = 0; i < len; ++i)
        pSrcDst[i] *= pSrc[i];
    return s;
}

IppStatus ippsMul_64f_I(const Ipp64f* pSrc, Ipp64f* pSrcDst, int len)
{
    const IppStatus s = checkArgs(len, pSrc, pSrcDst);
    if (s != ippStsNoErr)
        return s;
    for (int i = 0; i < len; ++i)
        pSrcDst[i] *= pSrc[i];
    return s;
}

IppStatus ippsMul_64fc_I(const Ipp64fc* pSrc, Ipp64fc* pSrcDst, int len)
{
    const IppStatus s = checkArgs(len, pSrc, pSrcDst);
    if (s == ippStsNoErr)
        mulComplex(pSrc, pSrcDst, len);
    return s;
}

IppStatus ippsMulC_32f_I(Ipp32f val, Ipp32f* pSrcDst, int len)
{
    const IppStatus s = checkArgs(len, pSrcDst);
    if (s != ippStsNoErr)
        return s;
    for (int i = 0; i < len; ++i)
        pSrcDst[i] *= val;
    return s;
}

IppStatus ippsMulC_64f_I(Ipp64f val, Ipp64f* pSrcDst, int len)
{
    const IppStatus s = checkArgs(len, pSrcDst);
    if (s != ippStsNoErr)
        return s;
    for (int i = 0; i < len; ++i)
        pSrcDst[i] *= val;
    return s;
}

IppStatus ippsMulC_32fc_I(Ipp32fc val, Ipp32fc* pSrcDst, int len)
{
    const IppStatus s = checkArgs(len, pSrcDst);
    if (s == ippStsNoErr)
        mulComplexConst(val, pSrcDst, len);
    return s;
}

IppStatus ippsMulC_64fc_I(Ipp64fc val, Ipp64fc* pSrcDst, int len)
{
    const IppStatus s = checkArgs(len, pSrcDst);
    if (s == ippStsNoErr)
        mulComplexConst(val, pSrcDst, len);
    return s;
}

IppStatus ippsCplxToReal_32fc(const Ipp32fc* pSrc, Ipp32f* pDstRe, Ipp32f* pDstIm, int len)
{
    const IppStatus s = checkArgs(len, pSrc, pDstRe, pDstIm);
    if (s != ippStsNoErr)
        return s;
    for (int i = 0; i < len; ++i) {
        pDstRe[i] = pSrc[i].re;
        pDstIm[i] = pSrc[i].im;
    }
    return s;
}

IppStatus ippsCplxToReal_64fc(const Ipp64fc* pSrc, Ipp64f* pDstRe, Ipp64f* pDstIm, int len)
{
    const IppStatus s = checkArgs(len, pSrc, pDstRe, pDstIm);
    if (s != ippStsNoErr)
        return s;
    for (int i = 0; i < len; ++i) {
        pDstRe[i] = pSrc[i].re;
        pDstIm[i] = pSrc[i].im;
    }
    return s;
}

IppStatus ippsRealToCplx_32f(const Ipp32f* pSrcRe, const Ipp32f* pSrcIm, Ipp32fc* pDst, int len)
{
    const IppStatus s = checkArgs(len, pSrcRe, pSrcIm, pDst);
    if (s != ippStsNoErr)
        return s;
    for (int i = 0; i < len; ++i) {
        const Ipp32f re = pSrcRe[i], im = pSrcIm[i];
        pDst[i].re = re;
        pDst[i].im = im;
    }
    return s;
}

IppStatus ippsRealToCplx_64f(const Ipp64f* pSrcRe, const Ipp64f* pSrcIm, Ipp64fc* pDst, int len)
{
    const IppStatus s = checkArgs(len, pSrcRe, pSrcIm, pDst);
    if (s != ippStsNoErr)
        return s;
    for (int i = 0; i < len; ++i) {
        const Ipp64f re = pSrcRe[i], im = pSrcIm[i];
        pDst[i].re = re;
        pDst[i].im = im;
    }
    return s;
}

IppStatus ippsConvert_64f32f(const Ipp64f* pSrc, Ipp32f* pDst, int len)
{
    const IppStatus s = checkArgs(len, pSrc, pDst);
    if (s != ippStsNoErr)
        return s;
    for (int i = 0; i < len; ++i)
        pDst[i] = static_cast<Ipp32f>(pSrc[i]);
    return s;
}

IppStatus ippsConvert_32f64f(const Ipp32f* pSrc, Ipp64f* pDst, int len)
{
    const IppStatus s = checkArgs(len, pSrc, pDst);
    if (s != ippStsNoErr)
        return s;
    for (int i = 0; i < len; ++i)
        pDst[i] = static_cast<Ipp64f>(pSrc[i]);
    return s;
}

IppStatus ippsMagnitude_32fc(const Ipp32fc* pSrc, Ipp32f* pDst, int len)
{
    const IppStatus s = checkArgs(len, pSrc, pDst);
    if (s == ippStsNoErr)
        magnitude(pSrc, pDst, len);
    return s;
}

IppStatus ippsMagnitude_64fc(const Ipp64fc* pSrc, Ipp64f* pDst, int len)
{
    const IppStatus s = checkArgs(len, pSrc, pDst);
    if (s == ippStsNoErr)
        magnitude(pSrc, pDst, len);
    return s;
}

IppStatus ippsSqr_64f_I(Ipp64f* pSrcDst, int len)
{
    const IppStatus s = checkArgs(len, pSrcDst);
    if (s != ippStsNoErr)
        return s;
    for (int i = 0; i < len; ++i)
        pSrcDst[i] *= pSrcDst[i];
    return s;
}

IppStatus ippsSum_64f(const Ipp64f* pSrc, int len, Ipp64f* pSum)
{
    const IppStatus s = checkArgs(len, pSrc, pSum);
    if (s != ippStsNoErr)
        return s;
    double acc[kLanes] = {};
    int i = 0;
    for (; i <= len - kLanes; i += kLanes)
        for (int j = 0; j < kLanes; ++j)
            acc[j] += pSrc[i + j];
    double sum = ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
    for (; i < len; ++i)
        sum += pSrc[i];
    *pSum = sum;
    return s;
}

IppStatus ippsMinMax_32f(const Ipp32f* pSrc, int len, Ipp32f* pMin, Ipp32f* pMax)
{
    const IppStatus s = checkArgs(len, pSrc, pMin, pMax);
    if (s == ippStsNoErr)
        minMax(pSrc, len, pMin, pMax);
    return s;
}

IppStatus ippsMinMax_64f(const Ipp64f* pSrc, int len, Ipp64f* pMin, Ipp64f* pMax)
{
    const IppStatus s = checkArgs(len, pSrc, pMin, pMax);
    if (s == ippStsNoErr)
        minMax(pSrc, len, pMin, pMax);
    return s;
}

IppStatus ippsLog10_32f_A24(const Ipp32f* pSrc, Ipp32f* pDst, int len)
{
    const IppStatus s = checkArgs(len, pSrc, pDst);
    if (s != ippStsNoErr)
        return s;
    for (int i = 0; i < len; ++i)
        pDst[i] = std::log10(pSrc[i]);
    return s;
}

// Each sample is a base phasor times a table entry: for n = m K + k, the base is
// magn exp(j(phase + 2 pi f m K)) and the entry exp(j 2 pi f k), both from sin and cos of an
// exactly reduced angle. No value is carried from one sample to the next, so the error stays
// at a few units in the last place however long the block.
IppStatus ippsTone_64fc(Ipp64fc* pDst, int len, Ipp64f magn, Ipp64f rFreq, Ipp64f* pPhase,
                        IppHintAlgorithm hint)
{
    (void)hint; // every hint gets the accurate generator
    const IppStatus s = checkArgs(len, pDst, pPhase);
    if (s != ippStsNoErr)
        return s;
    // Written so that a NaN fails each range test.
    if (!(magn > 0.0))
        return ippStsToneMagnErr;
    if (!(rFreq >= 0.0 && rFreq < 1.0))
        return ippStsToneFreqErr;
    const double phase = *pPhase;
    if (!(phase >= 0.0 && phase < kTwoPi))
        return ippStsTonePhaseErr;

    const int tableLen = toneTableLength(len);
    double tr[kMaxToneTable], ti[kMaxToneTable];
    for (int k = 0; k < tableLen; ++k) {
        const double a = angleOf(0.0, cyclesOf(rFreq, double(k)));
        tr[k] = std::cos(a);
        ti[k] = std::sin(a);
    }
    for (int start = 0, left = len; left > 0; start += tableLen, left -= tableLen) {
        const double a = angleOf(phase, cyclesOf(rFreq, double(start)));
        rotateSegment(magn * std::cos(a), magn * std::sin(a), tr, ti, pDst + start,
                      left < tableLen ? left : tableLen);
    }
    *pPhase = advancePhase(phase, cyclesOf(rFreq, double(len)));
    return s;
}
