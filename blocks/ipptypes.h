// What bodies shared by both precisions need of the platform: its types by precision, its
// calls as overloads (the float and the double form of each side by side), and IppBuffer<T>,
// memory from its allocator owned by a unique pointer.
#pragma once

#include "platform/ipp.h"

#include <memory>

// Frees with the platform's ippsFree (null is fine).
struct IppFree
{
    void operator()(void* p) const { ippsFree(p); }
};

template <typename T>
using IppBuffer = std::unique_ptr<T[], IppFree>;

template <typename T>
struct IppTypes;
template <>
struct IppTypes<float> { using Complex = Ipp32fc; using FFTSpec = IppsFFTSpec_C_32fc; };
template <>
struct IppTypes<double> { using Complex = Ipp64fc; using FFTSpec = IppsFFTSpec_C_64fc; };

namespace ipp {

template <typename T>
T* malloc(int n);
template <>
inline Ipp32f* malloc<Ipp32f>(int n) { return ippsMalloc_32f(n); }
template <>
inline Ipp64f* malloc<Ipp64f>(int n) { return ippsMalloc_64f(n); }

// One line a precision: s source, d destination (or both), n length, v constant.
inline IppStatus set(Ipp32f v, Ipp32f* d, int n) { return ippsSet_32f(v, d, n); }
inline IppStatus set(Ipp64f v, Ipp64f* d, int n) { return ippsSet_64f(v, d, n); }
inline IppStatus mul(const Ipp32f* s, Ipp32f* d, int n) { return ippsMul_32f_I(s, d, n); }
inline IppStatus mul(const Ipp64f* s, Ipp64f* d, int n) { return ippsMul_64f_I(s, d, n); }
inline IppStatus mulC(Ipp32f v, Ipp32f* d, int n) { return ippsMulC_32f_I(v, d, n); }
inline IppStatus mulC(Ipp64f v, Ipp64f* d, int n) { return ippsMulC_64f_I(v, d, n); }
inline IppStatus split(const Ipp32fc* s, Ipp32f* re, Ipp32f* im, int n) { return ippsCplxToReal_32fc(s, re, im, n); }
inline IppStatus split(const Ipp64fc* s, Ipp64f* re, Ipp64f* im, int n) { return ippsCplxToReal_64fc(s, re, im, n); }
inline IppStatus join(const Ipp32f* re, const Ipp32f* im, Ipp32fc* d, int n) { return ippsRealToCplx_32f(re, im, d, n); }
inline IppStatus join(const Ipp64f* re, const Ipp64f* im, Ipp64fc* d, int n) { return ippsRealToCplx_64f(re, im, d, n); }

// The FFT calls; the precision is chosen by T (fftSize, the sizes query) or by the arguments.
template <typename T>
IppStatus fftSize(int order, int flag, IppHintAlgorithm hint, int* p, int* i, int* w);
template <>
inline IppStatus fftSize<float>(int order, int flag, IppHintAlgorithm hint, int* p, int* i, int* w)
{ return ippsFFTGetSize_C_32fc(order, flag, hint, p, i, w); }
template <>
inline IppStatus fftSize<double>(int order, int flag, IppHintAlgorithm hint, int* p, int* i, int* w)
{ return ippsFFTGetSize_C_64fc(order, flag, hint, p, i, w); }
// p: the transform description; m: its memory; i: scratch while it is built; w: work buffer.
inline IppStatus fftInit(IppsFFTSpec_C_32fc** p, int order, int flag, IppHintAlgorithm hint, Ipp8u* m, Ipp8u* i)
{ return ippsFFTInit_C_32fc(p, order, flag, hint, m, i); }
inline IppStatus fftInit(IppsFFTSpec_C_64fc** p, int order, int flag, IppHintAlgorithm hint, Ipp8u* m, Ipp8u* i)
{ return ippsFFTInit_C_64fc(p, order, flag, hint, m, i); }
inline IppStatus forward(Ipp32fc* d, const IppsFFTSpec_C_32fc* p, Ipp8u* w) { return ippsFFTFwd_CToC_32fc_I(d, p, w); }
inline IppStatus forward(Ipp64fc* d, const IppsFFTSpec_C_64fc* p, Ipp8u* w) { return ippsFFTFwd_CToC_64fc_I(d, p, w); }
inline IppStatus inverse(Ipp32fc* d, const IppsFFTSpec_C_32fc* p, Ipp8u* w) { return ippsFFTInv_CToC_32fc_I(d, p, w); }
inline IppStatus inverse(Ipp64fc* d, const IppsFFTSpec_C_64fc* p, Ipp8u* w) { return ippsFFTInv_CToC_64fc_I(d, p, w); }

} // namespace ipp
