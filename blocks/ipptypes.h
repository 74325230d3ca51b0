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

// clang-format off
inline IppStatus set(Ipp32f v, Ipp32f* dst, int n) { return ippsSet_32f(v, dst, n); }
inline IppStatus set(Ipp64f v, Ipp64f* dst, int n) { return ippsSet_64f(v, dst, n); }
inline IppStatus mul(const Ipp32f* src, Ipp32f* srcDst, int n) { return ippsMul_32f_I(src, srcDst, n); }
inline IppStatus mul(const Ipp64f* src, Ipp64f* srcDst, int n) { return ippsMul_64f_I(src, srcDst, n); }
inline IppStatus mulC(Ipp32f v, Ipp32f* srcDst, int n) { return ippsMulC_32f_I(v, srcDst, n); }
inline IppStatus mulC(Ipp64f v, Ipp64f* srcDst, int n) { return ippsMulC_64f_I(v, srcDst, n); }
inline IppStatus split(const Ipp32fc* src, Ipp32f* re, Ipp32f* im, int n) { return ippsCplxToReal_32fc(src, re, im, n); }
inline IppStatus split(const Ipp64fc* src, Ipp64f* re, Ipp64f* im, int n) { return ippsCplxToReal_64fc(src, re, im, n); }
inline IppStatus join(const Ipp32f* re, const Ipp32f* im, Ipp32fc* dst, int n) { return ippsRealToCplx_32f(re, im, dst, n); }
inline IppStatus join(const Ipp64f* re, const Ipp64f* im, Ipp64fc* dst, int n) { return ippsRealToCplx_64f(re, im, dst, n); }
// clang-format on

// The FFT calls; the precision is chosen by T (fftSize, the sizes query) or by the arguments.
template <typename T>
IppStatus fftSize(int order, int flag, IppHintAlgorithm hint, int* spec, int* init, int* work);
template <>
inline IppStatus fftSize<float>(int order, int flag, IppHintAlgorithm hint, int* spec, int* init, int* work)
{
    return ippsFFTGetSize_C_32fc(order, flag, hint, spec, init, work);
}
template <>
inline IppStatus fftSize<double>(int order, int flag, IppHintAlgorithm hint, int* spec, int* init, int* work)
{
    return ippsFFTGetSize_C_64fc(order, flag, hint, spec, init, work);
}
// clang-format off
inline IppStatus fftInit(IppsFFTSpec_C_32fc** spec, int order, int flag, IppHintAlgorithm hint, Ipp8u* specMemory, Ipp8u* initMemory)
{ return ippsFFTInit_C_32fc(spec, order, flag, hint, specMemory, initMemory); }
inline IppStatus fftInit(IppsFFTSpec_C_64fc** spec, int order, int flag, IppHintAlgorithm hint, Ipp8u* specMemory, Ipp8u* initMemory)
{ return ippsFFTInit_C_64fc(spec, order, flag, hint, specMemory, initMemory); }
inline IppStatus forward(Ipp32fc* data, const IppsFFTSpec_C_32fc* spec, Ipp8u* work) { return ippsFFTFwd_CToC_32fc_I(data, spec, work); }
inline IppStatus forward(Ipp64fc* data, const IppsFFTSpec_C_64fc* spec, Ipp8u* work) { return ippsFFTFwd_CToC_64fc_I(data, spec, work); }
inline IppStatus inverse(Ipp32fc* data, const IppsFFTSpec_C_32fc* spec, Ipp8u* work) { return ippsFFTInv_CToC_32fc_I(data, spec, work); }
inline IppStatus inverse(Ipp64fc* data, const IppsFFTSpec_C_64fc* spec, Ipp8u* work) { return ippsFFTInv_CToC_64fc_I(data, spec, work); }
// clang-format on

} // namespace ipp
