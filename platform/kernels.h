// Velmor's own hot loops beside the IPP subset: work that no single IPP call does in one pass.
// The same conventions as ipp.h: arguments checked first, an error status writes nothing.
#pragma once

#include "platform/ipp.h"

#include <cstdint>

// The fixed part of a tone for the fused mixer, made once per frequency: exp(j 2 pi f k) for
// k < kStep, and the segment steps exp(j 2 pi f kStep m) for m < kSegments. Laid out for the
// two-sample vector step (each value twice). Plain data, about 8 KiB, no allocation.
struct VelmorToneTable {
    static constexpr int kStep = 128;     // samples per segment
    static constexpr int kSegments = 128; // segments per chunk: a chunk is 16,384 samples
    double frequency;                     // cycles per sample, in [0, 1)
    double stepRe[2 * kStep];             // cos, sin of 2 pi f k, each value twice
    double stepIm[2 * kStep];
    double segmentRe[kSegments];          // cos, sin of 2 pi f kStep m
    double segmentIm[kSegments];
};

// Fills t for rFreq in [0, 1). Null t: ippStsNullPtrErr; rFreq outside [0, 1) or NaN:
// ippStsToneFreqErr; nothing written on an error.
IppStatus velmorToneTable(VelmorToneTable* t, Ipp64f rFreq);

// pSrcDst[n] *= exp(j(*pPhase + 2 pi f n)) for n < len, f the table's frequency, in one pass;
// then *pPhase advances by 2 pi f len into [0, 2 pi), as ippsTone_64fc leaves it. The tone is
// within a few 1e-16 of the exact one for any len (every chunk of 16,384 starts from an exactly
// reduced angle). Refuses, writing nothing: null pointers (ippStsNullPtrErr), len < 1
// (ippStsSizeErr), a phase outside [0, 2 pi) or NaN (ippStsTonePhaseErr).
IppStatus velmorMulTone_64fc_I(const VelmorToneTable* t, Ipp64fc* pSrcDst, int len,
                               Ipp64f* pPhase);

// Copies len samples from pSrc to pDst (the two must not overlap) by 32-byte vector moves, at
// the same speed whatever the two addresses are: the C library's copy takes a string-move path
// for large blocks that on some processors runs many times slower when pDst lies a few bytes
// past pSrc modulo 4 KiB. Null pointers: ippStsNullPtrErr; len < 1: ippStsSizeErr.
IppStatus velmorCopy_64fc(const Ipp64fc* pSrc, Ipp64fc* pDst, int len);
// The same for len floats.
IppStatus velmorCopy_32f(const Ipp32f* pSrc, Ipp32f* pDst, int len);

// The kernels below have hand-written bodies per instruction set: AVX2 (no FMA, so the rounding
// is that of the baseline) when the processor has it, chosen when the library is loaded, else
// SSE2. Both give the same outputs to the bit. velmorSetAvx2(false) makes them use the SSE2
// bodies, velmorSetAvx2(true) the AVX2 ones again where the processor has them; it returns
// whether they now use AVX2. Any thread, but not while one of them runs (tests compare the two).
bool velmorSetAvx2(bool on);
bool velmorUsesAvx2();

// pDstRe[i] = float(pSrc[i].re), pDstIm[i] = float(pSrc[i].im) for i < len, in one pass.
// Null pointers: ippStsNullPtrErr; len < 1: ippStsSizeErr; nothing written on an error.
IppStatus velmorConvertSplit_64fc32f(const Ipp64fc* pSrc, Ipp32f* pDstRe, Ipp32f* pDstIm,
                                     int len);
// pDst[i] = {double(pSrcRe[i]), double(pSrcIm[i])} for i < len; the same refusals.
IppStatus velmorConvertJoin_32f64fc(const Ipp32f* pSrcRe, const Ipp32f* pSrcIm, Ipp64fc* pDst,
                                    int len);

// Two lanes (real and imaginary parts) of one rational polyphase filter: the 8L-tap low-pass on
// the input upsampled by L, taken at every M-th position of the upsampled grid. Plain pointers
// to the caller's tables; nothing owned.
struct VelmorPolyphase_32f {
    static constexpr int kTaps = 8;     // multiply-adds per output (taps per phase)
    const float* historyRe;             // rings of mask + 1 inputs, each followed by a copy of
    const float* historyIm;             // its first 2 kTaps - 2 entries
    int mask;                           // ring length - 1, ring length a power of two
    int interpolation;                  // L >= 1
    int decimation;                     // M >= 1
    // Phase p's coefficients at bank[16p + 2i] and bank[16p + 2i + 1] (one per lane),
    // i = 0 .. 7 in the order of the inputs s - 7 .. s (oldest first).
    const float* bank;
    // Tables of the AVX2 upsampling loop (M <= L), null when not built. Output t of the cycle
    // of phases (t < cycle) has phase t M mod L; phase p is that of output
    // (p / gcd(L, M)) cycleInverse mod cycle. sequence: 64 per t, entry 8k + o the coefficient
    // of tap k (k = 0 the newest input) of output (t + o) mod cycle. steps: 9 per t, entry o
    // the input of output t + o counted from that of output t.
    int cycle;
    int64_t cycleInverse;
    const float* sequence;
    const int32_t* steps;
};

// Computes the outputs of the inCount inputs just stored in both rings from position w0 on:
// the output at upsampled position *pPhase (relative to input w0, in [0, M)), then every M-th
// one while it ends inside the block. Each output is the float sum of its 8 products from the
// newest input back, times L. Writes their number to *pDstLen and leaves *pPhase at the next
// output's position relative to the next block. Refuses, writing nothing: null pointers
// (ippStsNullPtrErr), inCount < 1 (ippStsSizeErr), L or M below 1 (ippStsBadArgErr). The
// destinations must hold ceil((inCount L - *pPhase) / M) values.
IppStatus velmorPolyphase_32f(const VelmorPolyphase_32f* k, int w0, int inCount, int* pPhase,
                              Ipp32f* pDstRe, Ipp32f* pDstIm, int* pDstLen);
