// The rational resampler's loops: the polyphase filter of two lanes, and the conversions of a
// complex<double> block to and from two float lanes. Hand-written SSE2 bodies, and AVX2 ones
// (no FMA, so the same rounding) chosen by velmorUsesAvx2.
#include "platform/ipp_dispatch.h"
#include "platform/kernels.h"

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if VELMOR_HAVE_AVX2_BODIES
#include <immintrin.h>
#endif

namespace {

constexpr int Taps = VelmorPolyphase_32f::kTaps;

void narrow(const Ipp64fc* in, float* re, float* im, int len)
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= len; i += 4) {
        const double* s = &in[i].re;
        const __m128 a = _mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(s)),
                                       _mm_cvtpd_ps(_mm_loadu_pd(s + 2)));  // r0 i0 r1 i1
        const __m128 b = _mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(s + 4)),
                                       _mm_cvtpd_ps(_mm_loadu_pd(s + 6)));  // r2 i2 r3 i3
        _mm_storeu_ps(re + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(im + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
#endif
    for (; i < len; ++i) {
        re[i] = float(in[i].re);
        im[i] = float(in[i].im);
    }
}

void widen(const float* re, const float* im, Ipp64fc* out, int len)
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= len; i += 4) {
        const __m128 r = _mm_loadu_ps(re + i), m = _mm_loadu_ps(im + i);
        const __m128 lo = _mm_unpacklo_ps(r, m), hi = _mm_unpackhi_ps(r, m);
        double* d = &out[i].re;
        _mm_storeu_pd(d, _mm_cvtps_pd(lo));
        _mm_storeu_pd(d + 2, _mm_cvtps_pd(_mm_movehl_ps(lo, lo)));
        _mm_storeu_pd(d + 4, _mm_cvtps_pd(hi));
        _mm_storeu_pd(d + 6, _mm_cvtps_pd(_mm_movehl_ps(hi, hi)));
    }
#endif
    for (; i < len; ++i) {
        out[i].re = double(re[i]);
        out[i].im = double(im[i]);
    }
}

#if VELMOR_HAVE_AVX2_BODIES
__attribute__((target("avx2"))) void narrowAvx2(const Ipp64fc* in, float* re, float* im, int len)
{
    int i = 0;
    for (; i + 8 <= len; i += 8) {
        const double* s = &in[i].re;
        const __m128 q0 = _mm256_cvtpd_ps(_mm256_loadu_pd(s));       // r0 i0 r1 i1
        const __m128 q1 = _mm256_cvtpd_ps(_mm256_loadu_pd(s + 4));   // r2 i2 r3 i3
        const __m128 q2 = _mm256_cvtpd_ps(_mm256_loadu_pd(s + 8));   // r4 i4 r5 i5
        const __m128 q3 = _mm256_cvtpd_ps(_mm256_loadu_pd(s + 12));  // r6 i6 r7 i7
        const __m256 a = _mm256_insertf128_ps(_mm256_castps128_ps256(q0), q2, 1);
        const __m256 b = _mm256_insertf128_ps(_mm256_castps128_ps256(q1), q3, 1);
        _mm256_storeu_ps(re + i, _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm256_storeu_ps(im + i, _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    narrow(in + i, re + i, im + i, len - i);
}

__attribute__((target("avx2"))) void widenAvx2(const float* re, const float* im, Ipp64fc* out,
                                               int len)
{
    int i = 0;
    for (; i + 8 <= len; i += 8) {
        const __m256 r = _mm256_loadu_ps(re + i), m = _mm256_loadu_ps(im + i);
        const __m256 lo = _mm256_unpacklo_ps(r, m);  // r0 i0 r1 i1 | r4 i4 r5 i5
        const __m256 hi = _mm256_unpackhi_ps(r, m);  // r2 i2 r3 i3 | r6 i6 r7 i7
        double* d = &out[i].re;
        _mm256_storeu_pd(d, _mm256_cvtps_pd(_mm256_castps256_ps128(lo)));
        _mm256_storeu_pd(d + 4, _mm256_cvtps_pd(_mm256_castps256_ps128(hi)));
        _mm256_storeu_pd(d + 8, _mm256_cvtps_pd(_mm256_extractf128_ps(lo, 1)));
        _mm256_storeu_pd(d + 12, _mm256_cvtps_pd(_mm256_extractf128_ps(hi, 1)));
    }
    widen(re + i, im + i, out + i, len - i);
}

// Upsampling, eight outputs of both lanes at a time, while all eight end inside the block.
// Output o of a group ends on the input d[o] <= 7 after the first one's, so tap k of all
// eight is one load k back from the first output's newest input, permuted by d; each lane
// adds its 8 products from the newest tap back, as the other loops do. Starts at output
// count, input n, phase p and leaves them at the first output not computed.
__attribute__((target("avx2"))) void upsampleAvx2(const VelmorPolyphase_32f& k, int w0,
                                                  int inCount, int64_t& nInOut, int64_t& p,
                                                  float* outRe, float* outIm, int& countInOut)
{
    const int64_t L = k.interpolation;
    const int64_t M = k.decimation;
    const int cycle = k.cycle;
    const int64_t g = L / cycle;
    const int eight = 8 % cycle;
    int t = int(((p / g) * k.cycleInverse) % cycle);
    int n = int(nInOut);
    int count = countInOut;
    const int mask = k.mask;
    const float* hRe = k.historyRe;
    const float* hIm = k.historyIm;
    const float* sequence = k.sequence;
    const int32_t* steps = k.steps;
    const __m256 gain = _mm256_set1_ps(float(k.interpolation));
    while (n + steps[9 * t + 7] < inCount) {
        const int32_t* st = steps + 9 * t;
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(st));
        const int base = ((w0 + n - 7) & mask) + 7;  // newest input of the first output
        const float* c = sequence + 64 * t;
        __m256 accRe = _mm256_setzero_ps(), accIm = _mm256_setzero_ps();
        for (int j = 0; j < Taps; ++j) {
            const __m256 cj = _mm256_loadu_ps(c + 8 * j);
            const __m256 xr = _mm256_permutevar8x32_ps(_mm256_loadu_ps(hRe + base - j), d);
            const __m256 xi = _mm256_permutevar8x32_ps(_mm256_loadu_ps(hIm + base - j), d);
            accRe = _mm256_add_ps(accRe, _mm256_mul_ps(cj, xr));
            accIm = _mm256_add_ps(accIm, _mm256_mul_ps(cj, xi));
        }
        _mm256_storeu_ps(outRe + count, _mm256_mul_ps(accRe, gain));
        _mm256_storeu_ps(outIm + count, _mm256_mul_ps(accIm, gain));
        count += 8;
        n += st[8];
        t += eight;
        if (t >= cycle)
            t -= cycle;
    }
    nInOut = n;
    countInOut = count;
    p = (int64_t(t) * M) % L;
}
#endif

#if defined(__SSE2__)
// One output's 8 inputs of both lanes as (re, im) pairs of two taps each, oldest first:
// u[j] = (re(2j), im(2j), re(2j+1), im(2j+1)).
inline void pairs(const float* re, const float* im, __m128 u[4])
{
    const __m128 re0 = _mm_loadu_ps(re), re1 = _mm_loadu_ps(re + 4);
    const __m128 im0 = _mm_loadu_ps(im), im1 = _mm_loadu_ps(im + 4);
    u[0] = _mm_unpacklo_ps(re0, im0);
    u[1] = _mm_unpackhi_ps(re0, im0);
    u[2] = _mm_unpacklo_ps(re1, im1);
    u[3] = _mm_unpackhi_ps(re1, im1);
}

// Their products with a phase's coefficients (each stored twice, once per lane).
inline void products(const float* c, const __m128 u[4], __m128 m[4])
{
    for (int j = 0; j < 4; ++j)
        m[j] = _mm_mul_ps(_mm_loadu_ps(c + 4 * j), u[j]);
}
#endif

} // namespace

IppStatus velmorConvertSplit_64fc32f(const Ipp64fc* pSrc, Ipp32f* pDstRe, Ipp32f* pDstIm,
                                     int len)
{
    if (pSrc == nullptr || pDstRe == nullptr || pDstIm == nullptr)
        return ippStsNullPtrErr;
    if (len < 1)
        return ippStsSizeErr;
#if VELMOR_HAVE_AVX2_BODIES
    if (velmorUsesAvx2())
        narrowAvx2(pSrc, pDstRe, pDstIm, len);
    else
#endif
        narrow(pSrc, pDstRe, pDstIm, len);
    return ippStsNoErr;
}

IppStatus velmorConvertJoin_32f64fc(const Ipp32f* pSrcRe, const Ipp32f* pSrcIm, Ipp64fc* pDst,
                                    int len)
{
    if (pSrcRe == nullptr || pSrcIm == nullptr || pDst == nullptr)
        return ippStsNullPtrErr;
    if (len < 1)
        return ippStsSizeErr;
#if VELMOR_HAVE_AVX2_BODIES
    if (velmorUsesAvx2())
        widenAvx2(pSrcRe, pSrcIm, pDst, len);
    else
#endif
        widen(pSrcRe, pSrcIm, pDst, len);
    return ippStsNoErr;
}

IppStatus velmorPolyphase_32f(const VelmorPolyphase_32f* k, int w0, int inCount, int* pPhase,
                              Ipp32f* pDstRe, Ipp32f* pDstIm, int* pDstLen)
{
    if (k == nullptr || pPhase == nullptr || pDstRe == nullptr || pDstIm == nullptr ||
        pDstLen == nullptr || k->historyRe == nullptr || k->historyIm == nullptr ||
        k->bank == nullptr)
        return ippStsNullPtrErr;
    if (inCount < 1)
        return ippStsSizeErr;
    if (k->interpolation < 1 || k->decimation < 1)
        return ippStsBadArgErr;

    // Walk the surviving outputs: the output at input n (the newest sample of its sum) and
    // phase p, then the next one M grid steps on.
    const int64_t L = k->interpolation;
    const int64_t stepInputs = k->decimation / L;
    const int64_t stepPhase = k->decimation % L;
    int64_t n = *pPhase / L;
    int64_t p = *pPhase % L;
    const int mask = k->mask;
    const float gain = float(k->interpolation);
    const float* bank = k->bank;
    const float* hRe = k->historyRe;
    const float* hIm = k->historyIm;
    float* outRe = pDstRe;
    float* outIm = pDstIm;
    int count = 0;
#if VELMOR_HAVE_AVX2_BODIES
    if (velmorUsesAvx2() && k->steps && k->sequence)
        upsampleAvx2(*k, w0, inCount, n, p, outRe, outIm, count);
#endif
    auto next = [&] {
        p += stepPhase;
        n += stepInputs;
        if (p >= L) {
            p -= L;
            ++n;
        }
    };
#if defined(__SSE2__)
    // Two outputs at a time, lanes (re, im) of the first and (re, im) of the second: each lane
    // still adds its 8 products one by one from the newest tap back.
    const __m128 g = _mm_set1_ps(gain);
    while (n < inCount) {
        __m128 u[4], a[4], b[4];
        int idx = (w0 + int(n) - (Taps - 1)) & mask;
        pairs(hRe + idx, hIm + idx, u);
        products(bank + p * 2 * Taps, u, a);
        const int64_t nA = n;
        next();
        const bool two = n < inCount;
        if (two) {
            if (n != nA) {  // when upsampling both outputs often end on the same input
                idx = (w0 + int(n) - (Taps - 1)) & mask;
                pairs(hRe + idx, hIm + idx, u);
            }
            products(bank + p * 2 * Taps, u, b);
            next();
        } else {
            b[0] = b[1] = b[2] = b[3] = _mm_setzero_ps();
        }
        __m128 acc = _mm_setzero_ps();
        for (int j = 3; j >= 0; --j) {
            acc = _mm_add_ps(acc, _mm_movehl_ps(b[j], a[j]));  // tap 2j + 1
            acc = _mm_add_ps(acc, _mm_movelh_ps(a[j], b[j]));  // tap 2j
        }
        acc = _mm_mul_ps(acc, g);
        _mm_store_ss(outRe + count, acc);
        _mm_store_ss(outIm + count, _mm_shuffle_ps(acc, acc, 1));
        if (two) {
            _mm_store_ss(outRe + count + 1, _mm_shuffle_ps(acc, acc, 2));
            _mm_store_ss(outIm + count + 1, _mm_shuffle_ps(acc, acc, 3));
        }
        count += two ? 2 : 1;
    }
#else
    while (n < inCount) {
        const int idx = (w0 + int(n) - (Taps - 1)) & mask;
        const float* c = bank + p * 2 * Taps;
        float accRe = 0.0f, accIm = 0.0f;
        for (int i = Taps - 1; i >= 0; --i) {
            accRe += c[2 * i] * hRe[idx + i];
            accIm += c[2 * i + 1] * hIm[idx + i];
        }
        outRe[count] = gain * accRe;
        outIm[count] = gain * accIm;
        ++count;
        next();
    }
#endif
    *pPhase = int((n - inCount) * L + p);
    *pDstLen = count;
    return ippStsNoErr;
}
