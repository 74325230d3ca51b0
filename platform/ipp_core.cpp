// Initialisation, status texts, aligned allocation and the choice of per-target loop bodies.
#include "platform/ipp.h"
#include "platform/ipp_dispatch.h"
#include "platform/kernels.h"

#include <fftw3.h>

#include <cstddef>
#include <cstdlib>

namespace {

constexpr std::size_t kAlignment = 64;

// Aligned block of len elements of T, or null for len < 1 or when memory is short.
template <typename T>
T* alignedArray(int len)
{
    if (len < 1)
        return nullptr;
    std::size_t bytes = std::size_t(len) * sizeof(T);
    // aligned_alloc wants a multiple of the alignment.
    bytes = (bytes + kAlignment - 1) / kAlignment * kAlignment;
    return static_cast<T*>(std::aligned_alloc(kAlignment, bytes));
}

} // namespace

namespace {

bool processorHasAvx2()
{
#if VELMOR_HAVE_AVX2_BODIES
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

// Read by the kernels with per-target bodies on every call; set at load.
bool useAvx2 = processorHasAvx2();

} // namespace

bool velmorSetAvx2(bool on)
{
    useAvx2 = on && processorHasAvx2();
    return useAvx2;
}

bool velmorUsesAvx2()
{
    return useAvx2;
}

IppStatus ippInit()
{
    // The vector kernels pick their code path through ifunc resolvers when the library is
    // loaded; this only makes sure the processor description they read is filled in.
    __builtin_cpu_init();
    // The host or another plug-in may plan FFTW transforms in the same process, outside this
    // layer's own planner lock: FFTW's planner hooks serialise every planner call of the
    // process, in both precisions. Installed once; the plug-in object calls ippInit before any
    // engine exists, so no planner call of ours is under way while the hooks go in.
    static const bool fftwThreadSafe = [] {
        fftw_make_planner_thread_safe();
        fftwf_make_planner_thread_safe();
        return true;
    }();
    (void)fftwThreadSafe;
    return ippStsNoErr;
}

const char* ippGetStatusString(IppStatus status)
{
    switch (status) {
    case ippStsNoErr:
        return "ippStsNoErr: No error.";
    case ippStsBadArgErr:
        return "ippStsBadArgErr: An argument is not valid for this function.";
    case ippStsSizeErr:
        return "ippStsSizeErr: The length is below 1.";
    case ippStsNullPtrErr:
        return "ippStsNullPtrErr: A pointer argument is null.";
    case ippStsMemAllocErr:
        return "ippStsMemAllocErr: Not enough memory for the operation.";
    case ippStsFftOrderErr:
        return "ippStsFftOrderErr: The FFT order is outside 0..27.";
    case ippStsFftFlagErr:
        return "ippStsFftFlagErr: The FFT normalisation flag is not one of 1, 2, 4, 8.";
    case ippStsHintErr:
        return "ippStsHintErr: The algorithm hint is not valid.";
    case ippStsToneMagnErr:
        return "ippStsToneMagnErr: The tone magnitude is not above 0.";
    case ippStsToneFreqErr:
        return "ippStsToneFreqErr: The tone frequency is outside [0, 1).";
    case ippStsTonePhaseErr:
        return "ippStsTonePhaseErr: The tone phase is outside [0, 2 pi).";
    case ippStsNonIntelCpu:
        return "ippStsNonIntelCpu: The target CPU is not Genuine Intel.";
    default:
        return "ippStsUnknown: Unknown status value.";
    }
}

Ipp8u* ippsMalloc_8u(int len)
{
    return alignedArray<Ipp8u>(len);
}

Ipp32f* ippsMalloc_32f(int len)
{
    return alignedArray<Ipp32f>(len);
}

Ipp64f* ippsMalloc_64f(int len)
{
    return alignedArray<Ipp64f>(len);
}

Ipp32fc* ippsMalloc_32fc(int len)
{
    return alignedArray<Ipp32fc>(len);
}

Ipp64fc* ippsMalloc_64fc(int len)
{
    return alignedArray<Ipp64fc>(len);
}

void ippsFree(void* ptr)
{
    std::free(ptr);
}

void ippFree(void* ptr)
{
    std::free(ptr);
}
