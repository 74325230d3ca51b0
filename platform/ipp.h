// Velmor's own numerical platform layer: the small set of vector, tone and FFT primitives
// the engine calls, under the names and argument orders its blocks use.
//
// Every function checks its arguments first (null pointers, lengths below 1, the tone
// generator's ranges) and returns a negative status without writing anything when they
// are wrong. Complex types are {re, im} pairs, layout-compatible with Zelvaro::complex<T>.
// FFTs run on FFTW3, in place; their plans are made once per length by the init call
// (measured in double precision up to 2^16, estimated otherwise: see ippsFFTInit_C_32fc).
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

// Aligned allocation (64 bytes) of len elements. A length below 1, or memory running out,
// gives null. Release with ippsFree / ippFree (both accept null).
Ipp8u* ippsMalloc_8u(int len);
Ipp32f* ippsMalloc_32f(int len);
Ipp64f* ippsMalloc_64f(int len);
Ipp32fc* ippsMalloc_32fc(int len);
Ipp64fc* ippsMalloc_64fc(int len);
void ippsFree(void* ptr);
void ippFree(void* ptr);

// Initialisation of vectors. Copy may overlap its source (it copies as memmove does).
IppStatus ippsZero_32f(Ipp32f* pDst, int len);
IppStatus ippsZero_64f(Ipp64f* pDst, int len);
IppStatus ippsZero_32fc(Ipp32fc* pDst, int len);
IppStatus ippsZero_64fc(Ipp64fc* pDst, int len);
IppStatus ippsSet_32f(Ipp32f val, Ipp32f* pDst, int len);
IppStatus ippsSet_64f(Ipp64f val, Ipp64f* pDst, int len);
IppStatus ippsCopy_64fc(const Ipp64fc* pSrc, Ipp64fc* pDst, int len);

// Arithmetic, in place on the second (or only) array. The source may be that same array.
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

// Split and join of complex arrays. The real and imaginary sources may be one array.
IppStatus ippsCplxToReal_32fc(const Ipp32fc* pSrc, Ipp32f* pDstRe, Ipp32f* pDstIm, int len);
IppStatus ippsCplxToReal_64fc(const Ipp64fc* pSrc, Ipp64f* pDstRe, Ipp64f* pDstIm, int len);
IppStatus ippsRealToCplx_32f(const Ipp32f* pSrcRe, const Ipp32f* pSrcIm, Ipp32fc* pDst, int len);
IppStatus ippsRealToCplx_64f(const Ipp64f* pSrcRe, const Ipp64f* pSrcIm, Ipp64fc* pDst, int len);

// Precision conversion.
IppStatus ippsConvert_64f32f(const Ipp64f* pSrc, Ipp32f* pDst, int len);
IppStatus ippsConvert_32f64f(const Ipp32f* pSrc, Ipp64f* pDst, int len);

// Statistics and elementary functions. MinMax gives no particular answer for NaN elements.
IppStatus ippsMagnitude_32fc(const Ipp32fc* pSrc, Ipp32f* pDst, int len);
IppStatus ippsMagnitude_64fc(const Ipp64fc* pSrc, Ipp64f* pDst, int len);
IppStatus ippsSqr_64f_I(Ipp64f* pSrcDst, int len);
IppStatus ippsSum_64f(const Ipp64f* pSrc, int len, Ipp64f* pSum);
IppStatus ippsMinMax_32f(const Ipp32f* pSrc, int len, Ipp32f* pMin, Ipp32f* pMax);
IppStatus ippsMinMax_64f(const Ipp64f* pSrc, int len, Ipp64f* pMin, Ipp64f* pMax);
IppStatus ippsLog10_32f_A24(const Ipp32f* pSrc, Ipp32f* pDst, int len);

// Tone: pDst[n] = magn * exp(j(*pPhase + 2 pi rFreq n)), n < len; then *pPhase advances by
// 2 pi rFreq len, reduced into [0, 2 pi). Refuses (writing nothing, phase unchanged) null
// pointers, len < 1, magn <= 0 (ippStsToneMagnErr), rFreq outside [0, 1) (ippStsToneFreqErr)
// and a phase outside [0, 2 pi) (ippStsTonePhaseErr); NaN fails every range, -0.0 is a valid
// frequency. Accurate to a few 1e-16 per sample for any len (no recursion); the phase carried
// over many calls drifts by rounding only. The hint is accepted and ignored.
IppStatus ippsTone_64fc(Ipp64fc* pDst, int len, Ipp64f magn, Ipp64f rFreq, Ipp64f* pPhase,
                        IppHintAlgorithm hint);

// Complex FFT of length 2^order (order 0..27, else ippStsFftOrderErr). flag is one of the four
// IPP_FFT_* values (else ippStsFftFlagErr); each is honoured: DIV_FWD_BY_N divides the forward
// result by N, DIV_INV_BY_N the inverse one, DIV_BY_SQRTN both by sqrt(N), NODIV_BY_ANY
// neither. The hint is accepted and ignored. Forward is sum x[n] exp(-j 2 pi k n / N), inverse
// the same with exp(+j ...).
// GetSize reports the three buffer sizes in bytes: the pSpec size (> 0; any address works, the
// size includes alignment slack), and an init and a work size of 0, so callers that allocate
// them with ippsMalloc_8u pass null, which Init and the transforms accept.
// Init builds the description inside pSpec (pSpecBuffer is scratch during Init only). The
// first Init of a length makes its FFTW plans (four per length and precision) and keeps them
// for the life of the process; later Inits of that length are immediate. Planning rule:
// double precision (the filters' transforms, run on every block) is measured up to 2^16,
// which makes its transforms faster but its first Init of a length slow (about 1 s per plan
// at 2^15); single precision (the spectrum's transforms, set up by the host while the engine
// runs) and double precision beyond 2^16 are planned from FFTW's estimates, so their first
// Init takes milliseconds at most. The description owns nothing: ippsFree of pSpec
// is all the clean-up. Init may be called from any thread; its FFTW planner calls are
// serialised inside this layer (code elsewhere in the process must not run FFTW's planner
// concurrently with an Init).
// The transforms run in place on any array (aligned or not), unscaled unless the flag asks,
// and allocate and lock nothing; different descriptions, or one description with different
// arrays, may run on different threads at once.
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
