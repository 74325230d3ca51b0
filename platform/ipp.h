// Velmor's own numerical platform layer: the small set of vector, tone and FFT primitives
// the engine calls, under the names and argument orders its blocks use.
//
// Every function checks its arguments first (null pointers, lengths below 1, the tone
// generator's ranges) and returns a negative status without writing anything when they
// are wrong. Complex types are {re, im} pairs, layout-compatible with Zelvaro::complex<T>.
// FFTs run on FFTW3, in place, unscaled; their plans are made once by the init call.
#pragma once

#include <cstdint>

typedef unsigned char Ipp8u;
typedef float Ipp32f;
typedef double Ipp64f;

struct Ipp32fc {
    Ipp32f re;
    Ipp32f im;
};

struct Ipp64fc {
    Ipp64f re;
    Ipp64f im;
};

// 0 = success, negative = error (nothing written), positive = warning.
typedef int IppStatus;

enum : int {
    ippStsNoErr = 0,
    ippStsBadArgErr = -5,
    ippStsSizeErr = -6,
    ippStsNullPtrErr = -8,
    ippStsMemAllocErr = -9,
    ippStsFftOrderErr = -15,
    ippStsFftFlagErr = -16,
    ippStsHintErr = -17,
    ippStsToneMagnErr = -46,
    ippStsToneFreqErr = -45,
    ippStsTonePhaseErr = -44,
    ippStsNonIntelCpu = 20
};

typedef int IppHintAlgorithm;
enum : int { ippAlgHintNone = 0, ippAlgHintFast = 1, ippAlgHintAccurate = 2 };

// FFT normalisation flags; the engine only uses "no division at all" and scales itself.
enum : int {
    IPP_FFT_DIV_FWD_BY_N = 1,
    IPP_FFT_DIV_INV_BY_N = 2,
    IPP_FFT_DIV_BY_SQRTN = 4,
    IPP_FFT_NODIV_BY_ANY = 8
};

// Opaque FFT descriptions, built by ippsFFTInit_C_* inside caller-owned memory.
struct IppsFFTSpec_C_32fc;
struct IppsFFTSpec_C_64fc;

// Initialisation and status texts. ippInit prepares run-time dispatch; it returns ippStsNoErr.
IppStatus ippInit();
// A constant "name: description" text for every status this layer returns (and for unknown
// values a constant "unknown" text); never null.
const char* ippGetStatusString(IppStatus status);

// Aligned allocation (64 bytes). A length below 1 gives null. Release with ippsFree / ippFree
// (both accept null).
Ipp8u* ippsMalloc_8u(int len);
Ipp32f* ippsMalloc_32f(int len);
Ipp64f* ippsMalloc_64f(int len);
Ipp32fc* ippsMalloc_32fc(int len);
Ipp64fc* ippsMalloc_64fc(int len);
void ippsFree(void* ptr);
void ippFree(void* ptr);

// Initialisation of vectors.
IppStatus ippsZero_32f(Ipp32f* pDst, int len);
IppStatus ippsZero_64f(Ipp64f* pDst, int len);
IppStatus ippsZero_32fc(Ipp32fc* pDst, int len);
IppStatus ippsZero_64fc(Ipp64fc* pDst, int len);
IppStatus ippsSet_32f(Ipp32f val, Ipp32f* pDst, int len);
IppStatus ippsSet_64f(Ipp64f val, Ipp64f* pDst, int len);
IppStatus ippsCopy_64fc(const Ipp64fc* pSrc, Ipp64fc* pDst, int len);

// Arithmetic, in place on the second (or only) array.
IppStatus ippsAdd_64fc_I(const Ipp64fc* pSrc, Ipp64fc* pSrcDst, int len);
IppStatus ippsAddC_32f_I(Ipp32f val, Ipp32f* pSrcDst, int len);
IppStatus ippsAddC_64f_I(Ipp64f val, Ipp64f* pSrcDst, int len);
IppStatus ippsMul_32f_I(const Ipp32f* pSrc, Ipp32f* pSrcDst, int len);
IppStatus ippsMul_64f_I(const Ipp64f* pSrc, Ipp64f* pSrcDst, int len);
IppStatus ippsMul_64fc_I(const Ipp64fc* pSrc, Ipp64fc* pSrcDst, int len);
IppStatus ippsMulC_32f_I(Ipp32f val, Ipp32f* pSrcDst, int len);
IppStatus ippsMulC_64f_I(Ipp64f val, Ipp64f* pSrcDst, int len);
IppStatus ippsMulC_32fc_I(Ipp32fc val, Ipp32fc* pSrcDst, int len);
IppStatus ippsMulC_64fc_I(Ipp64fc val, Ipp64fc* pSrcDst, int len);

// Split and join of complex arrays.
IppStatus ippsCplxToReal_32fc(const Ipp32fc* pSrc, Ipp32f* pDstRe, Ipp32f* pDstIm, int len);
IppStatus ippsCplxToReal_64fc(const Ipp64fc* pSrc, Ipp64f* pDstRe, Ipp64f* pDstIm, int len);
IppStatus ippsRealToCplx_32f(const Ipp32f* pSrcRe, const Ipp32f* pSrcIm, Ipp32fc* pDst, int len);
IppStatus ippsRealToCplx_64f(const Ipp64f* pSrcRe, const Ipp64f* pSrcIm, Ipp64fc* pDst, int len);

// Precision conversion.
IppStatus ippsConvert_64f32f(const Ipp64f* pSrc, Ipp32f* pDst, int len);
IppStatus ippsConvert_32f64f(const Ipp32f* pSrc, Ipp64f* pDst, int len);

// Statistics and elementary functions.
IppStatus ippsMagnitude_32fc(const Ipp32fc* pSrc, Ipp32f* pDst, int len);
IppStatus ippsMagnitude_64fc(const Ipp64fc* pSrc, Ipp64f* pDst, int len);
IppStatus ippsSqr_64f_I(Ipp64f* pSrcDst, int len);
IppStatus ippsSum_64f(const Ipp64f* pSrc, int len, Ipp64f* pSum);
IppStatus ippsMinMax_32f(const Ipp32f* pSrc, int len, Ipp32f* pMin, Ipp32f* pMax);
IppStatus ippsMinMax_64f(const Ipp64f* pSrc, int len, Ipp64f* pMin, Ipp64f* pMax);
IppStatus ippsLog10_32f_A24(const Ipp32f* pSrc, Ipp32f* pDst, int len);

// Tone: pDst[n] = magn * exp(j(*pPhase + 2 pi rFreq n)), n < len; then *pPhase advances by
// 2 pi rFreq len, reduced into [0, 2 pi). Refuses magn <= 0, rFreq outside [0, 1) and a phase
// outside [0, 2 pi), writing nothing.
IppStatus ippsTone_64fc(Ipp64fc* pDst, int len, Ipp64f magn, Ipp64f rFreq, Ipp64f* pPhase,
                        IppHintAlgorithm hint);

// Complex FFT of length 2^order (order 0..27). GetSize reports the three buffer sizes in bytes;
// Init builds the description inside pSpec (pSpecBuffer is scratch during Init only). The
// transforms run in place, unscaled, and allocate nothing; different descriptions may run on
// different threads at once.
IppStatus ippsFFTGetSize_C_32fc(int order, int flag, IppHintAlgorithm hint, int* pSpecSize,
                                int* pSpecBufferSize, int* pBufferSize);
IppStatus ippsFFTGetSize_C_64fc(int order, int flag, IppHintAlgorithm hint, int* pSpecSize,
                                int* pSpecBufferSize, int* pBufferSize);
IppStatus ippsFFTInit_C_32fc(IppsFFTSpec_C_32fc** ppFFTSpec, int order, int flag,
                             IppHintAlgorithm hint, Ipp8u* pSpec, Ipp8u* pSpecBuffer);
IppStatus ippsFFTInit_C_64fc(IppsFFTSpec_C_64fc** ppFFTSpec, int order, int flag,
                             IppHintAlgorithm hint, Ipp8u* pSpec, Ipp8u* pSpecBuffer);
IppStatus ippsFFTFwd_CToC_32fc_I(Ipp32fc* pSrcDst, const IppsFFTSpec_C_32fc* pFFTSpec,
                                 Ipp8u* pBuffer);
IppStatus ippsFFTFwd_CToC_64fc_I(Ipp64fc* pSrcDst, const IppsFFTSpec_C_64fc* pFFTSpec,
                                 Ipp8u* pBuffer);
IppStatus ippsFFTInv_CToC_32fc_I(Ipp32fc* pSrcDst, const IppsFFTSpec_C_32fc* pFFTSpec,
                                 Ipp8u* pBuffer);
IppStatus ippsFFTInv_CToC_64fc_I(Ipp64fc* pSrcDst, const IppsFFTSpec_C_64fc* pFFTSpec,
                                 Ipp8u* pBuffer);
