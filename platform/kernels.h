// Velmor's own hot loops beside the IPP subset: work that no single IPP call does in one pass.
// The same conventions as ipp.h: arguments checked first, an error status writes nothing.
#pragma once

#include "ipp.h"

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
