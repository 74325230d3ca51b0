// Complex FFTs on FFTW3, in place, in single and double precision.
//
// A description is a small record placed in the caller's pSpec memory: the length, the
// normalisation and borrowed pointers to the plans of that length. The plans themselves live
// in a process-wide cache, made once per (precision, length) and never destroyed, so the
// caller's memory owns nothing and ippsFree of it is the whole clean-up. Each length has one
// plan for SIMD-aligned arrays and one for any alignment; a transform picks one by the address
// it is given, so every caller array works and no transform allocates or locks.
#include "platform/ipp.h"

#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <mutex>
#include <new>

namespace {

constexpr int kMaxOrder = 27;

// FFTW's API per precision, and how its plans are made: measured plans time candidate
// algorithms once and run 1.3 to 2 times faster than estimated ones here, but planning takes
// up to a second per plan at 2^15, on the calling thread.
template <typename T>
struct Fftw;

template <>
struct Fftw<double> {
    // The filters' transforms run on every block: measured up to 2^16, where they pay. Beyond
    // 2^16 measured plans gain little and planning takes seconds.
    static constexpr int maxMeasuredOrder = 16;
    typedef fftw_plan Plan;
    typedef fftw_complex Complex;
    static Plan plan(int n, Complex* data, int sign, unsigned flags)
    {
        return fftw_plan_dft_1d(n, data, data, sign, flags);
    }
    static void execute(Plan p, Complex* data) { fftw_execute_dft(p, data, data); }
    static Complex* alloc(int n) { return fftw_alloc_complex(std::size_t(n)); }
    static void release(Complex* p) { fftw_free(p); }
    static int alignmentOf(const void* p)
    {
        return fftw_alignment_of(static_cast<double*>(const_cast<void*>(p)));
    }
};

template <>
struct Fftw<float> {
    // The spectrum's transforms run about 30 times a second and are set up by the host while
    // the engine runs: estimated at every length, so a set-up never stalls its caller.
    static constexpr int maxMeasuredOrder = -1;
    typedef fftwf_plan Plan;
    typedef fftwf_complex Complex;
    static Plan plan(int n, Complex* data, int sign, unsigned flags)
    {
        return fftwf_plan_dft_1d(n, data, data, sign, flags);
    }
    static void execute(Plan p, Complex* data) { fftwf_execute_dft(p, data, data); }
    static Complex* alloc(int n) { return fftwf_alloc_complex(std::size_t(n)); }
    static void release(Complex* p) { fftwf_free(p); }
    static int alignmentOf(const void* p)
    {
        return fftwf_alignment_of(static_cast<float*>(const_cast<void*>(p)));
    }
};

// The four plans of one length: forward and inverse, for aligned and for any arrays.
template <typename T>
struct PlanSet {
    typename Fftw<T>::Plan forwardAligned = nullptr;
    typename Fftw<T>::Plan forwardUnaligned = nullptr;
    typename Fftw<T>::Plan inverseAligned = nullptr;
    typename Fftw<T>::Plan inverseUnaligned = nullptr;
    bool ready() const
    {
        return forwardAligned && forwardUnaligned && inverseAligned && inverseUnaligned;
    }
};

// FFTW's planner is not thread-safe: every planner call in this layer runs under this one
// mutex. Execution on new arrays (fftw_execute_dft) is thread-safe and takes no lock.
std::mutex& plannerMutex()
{
    static std::mutex m;
    return m;
}

template <typename T>
PlanSet<T>& cachedPlans(int order)
{
    static PlanSet<T> cache[kMaxOrder + 1];
    return cache[order];
}

// The plans of length 2^order, made on first use. Returns false when FFTW cannot plan (out of
// memory); plans made before stay cached. Order 0 needs no plan.
template <typename T>
bool plansFor(int order, PlanSet<T>* out)
{
    std::lock_guard<std::mutex> lock(plannerMutex());
    PlanSet<T>& set = cachedPlans<T>(order);
    if (!set.ready()) {
        const int n = 1 << order;
        // MEASURE overwrites the arrays it plans on, so it gets scratch of its own; FFTW's
        // allocator gives the SIMD alignment that the aligned plans then require.
        typename Fftw<T>::Complex* scratch = Fftw<T>::alloc(n);
        if (!scratch)
            return false;
        const unsigned mode = order <= Fftw<T>::maxMeasuredOrder ? FFTW_MEASURE : FFTW_ESTIMATE;
        if (!set.forwardAligned)
            set.forwardAligned = Fftw<T>::plan(n, scratch, FFTW_FORWARD, mode);
        if (!set.inverseAligned)
            set.inverseAligned = Fftw<T>::plan(n, scratch, FFTW_BACKWARD, mode);
        // The engine's own buffers are all aligned; the unaligned plans only serve callers'
        // arrays, so they are estimated and cost no measuring time.
        if (!set.forwardUnaligned)
            set.forwardUnaligned =
                Fftw<T>::plan(n, scratch, FFTW_FORWARD, FFTW_ESTIMATE | FFTW_UNALIGNED);
        if (!set.inverseUnaligned)
            set.inverseUnaligned =
                Fftw<T>::plan(n, scratch, FFTW_BACKWARD, FFTW_ESTIMATE | FFTW_UNALIGNED);
        Fftw<T>::release(scratch);
        if (!set.ready())
            return false;
    }
    *out = set;
    return true;
}

constexpr std::uint32_t kTag64 = 0x46465436; // marks a description built by the double init
constexpr std::uint32_t kTag32 = 0x46465433; // ... and by the single-precision init

bool validOrder(int order)
{
    return order >= 0 && order <= kMaxOrder;
}

bool validFlag(int flag)
{
    return flag == IPP_FFT_DIV_FWD_BY_N || flag == IPP_FFT_DIV_INV_BY_N ||
           flag == IPP_FFT_DIV_BY_SQRTN || flag == IPP_FFT_NODIV_BY_ANY;
}

} // namespace

// The description placed in the caller's pSpec memory. It borrows the cached plans.
template <typename T, std::uint32_t Tag>
struct FftSpec {
    std::uint32_t tag = Tag;
    int order = 0;
    int n = 1;
    T forwardScale = 1; // applied after a forward transform when not 1
    T inverseScale = 1; // ... after an inverse transform
    PlanSet<T> plans;
};

struct IppsFFTSpec_C_64fc : FftSpec<double, kTag64> {};
struct IppsFFTSpec_C_32fc : FftSpec<float, kTag32> {};

namespace {

// The pSpec memory holds the record at its first suitably aligned address, so any caller
// pointer serves; the reported size includes the slack for that.
template <typename Spec>
constexpr int specBytes()
{
    return int(sizeof(Spec) + alignof(Spec) - 1);
}

template <typename Spec>
IppStatus getSize(int order, int flag, int* pSpecSize, int* pSpecBufferSize, int* pBufferSize)
{
    if (!pSpecSize || !pSpecBufferSize || !pBufferSize)
        return ippStsNullPtrErr;
    if (!validOrder(order))
        return ippStsFftOrderErr;
    if (!validFlag(flag))
        return ippStsFftFlagErr;
    *pSpecSize = specBytes<Spec>();
    *pSpecBufferSize = 0; // FFTW plans need no scratch from the caller
    *pBufferSize = 0;     // ... nor a work buffer
    return ippStsNoErr;
}

template <typename Spec, typename T>
IppStatus init(Spec** ppFFTSpec, int order, int flag, Ipp8u* pSpec)
{
    if (!ppFFTSpec || !pSpec)
        return ippStsNullPtrErr;
    if (!validOrder(order))
        return ippStsFftOrderErr;
    if (!validFlag(flag))
        return ippStsFftFlagErr;
    PlanSet<T> plans;
    if (order > 0 && !plansFor<T>(order, &plans))
        return ippStsMemAllocErr;

    const int n = 1 << order;
    const std::uintptr_t a = alignof(Spec);
    const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(pSpec) + a - 1) & ~(a - 1);
    void* place = reinterpret_cast<void*>(at);
    Spec* spec = new (place) Spec;
    spec->order = order;
    spec->n = n;
    const T byN = T(1) / T(n);
    const T bySqrtN = T(1 / std::sqrt(double(n)));
    spec->forwardScale = flag == IPP_FFT_DIV_FWD_BY_N   ? byN
                         : flag == IPP_FFT_DIV_BY_SQRTN ? bySqrtN
                                                        : T(1);
    spec->inverseScale = flag == IPP_FFT_DIV_INV_BY_N   ? byN
                         : flag == IPP_FFT_DIV_BY_SQRTN ? bySqrtN
                                                        : T(1);
    spec->plans = plans;
    *ppFFTSpec = spec;
    return ippStsNoErr;
}

template <typename T, typename C, typename Spec, std::uint32_t Tag>
IppStatus transform(C* data, const Spec* spec, bool forward)
{
    if (!data || !spec)
        return ippStsNullPtrErr;
    if (spec->tag != Tag)
        return ippStsBadArgErr;
    if (spec->order > 0) {
        auto* d = reinterpret_cast<typename Fftw<T>::Complex*>(data);
        // The aligned plans were made on FFTW-allocated scratch (alignment class 0).
        const bool aligned = Fftw<T>::alignmentOf(data) == 0;
        const PlanSet<T>& p = spec->plans;
        Fftw<T>::execute(forward ? (aligned ? p.forwardAligned : p.forwardUnaligned)
                                 : (aligned ? p.inverseAligned : p.inverseUnaligned),
                         d);
    }
    const T scale = forward ? spec->forwardScale : spec->inverseScale;
    if (scale != T(1)) {
        for (int i = 0; i < spec->n; ++i) {
            data[i].re *= scale;
            data[i].im *= scale;
        }
    }
    return ippStsNoErr;
}

} // namespace

IppStatus ippsFFTGetSize_C_32fc(int order, int flag, IppHintAlgorithm hint, int* pSpecSize,
                                int* pSpecBufferSize, int* pBufferSize)
{
    (void)hint; // FFTW's plans are accurate for every hint
    return getSize<IppsFFTSpec_C_32fc>(order, flag, pSpecSize, pSpecBufferSize, pBufferSize);
}

IppStatus ippsFFTGetSize_C_64fc(int order, int flag, IppHintAlgorithm hint, int* pSpecSize,
                                int* pSpecBufferSize, int* pBufferSize)
{
    (void)hint;
    return getSize<IppsFFTSpec_C_64fc>(order, flag, pSpecSize, pSpecBufferSize, pBufferSize);
}

IppStatus ippsFFTInit_C_32fc(IppsFFTSpec_C_32fc** ppFFTSpec, int order, int flag,
                             IppHintAlgorithm hint, Ipp8u* pSpec, Ipp8u* pSpecBuffer)
{
    (void)hint;
    (void)pSpecBuffer; // no init scratch is needed; null is fine
    return init<IppsFFTSpec_C_32fc, float>(ppFFTSpec, order, flag, pSpec);
}

IppStatus ippsFFTInit_C_64fc(IppsFFTSpec_C_64fc** ppFFTSpec, int order, int flag,
                             IppHintAlgorithm hint, Ipp8u* pSpec, Ipp8u* pSpecBuffer)
{
    (void)hint;
    (void)pSpecBuffer;
    return init<IppsFFTSpec_C_64fc, double>(ppFFTSpec, order, flag, pSpec);
}

IppStatus ippsFFTFwd_CToC_32fc_I(Ipp32fc* pSrcDst, const IppsFFTSpec_C_32fc* pFFTSpec,
                                 Ipp8u* pBuffer)
{
    (void)pBuffer; // no work buffer is needed; null is fine
    return transform<float, Ipp32fc, IppsFFTSpec_C_32fc, kTag32>(pSrcDst, pFFTSpec, true);
}

IppStatus ippsFFTFwd_CToC_64fc_I(Ipp64fc* pSrcDst, const IppsFFTSpec_C_64fc* pFFTSpec,
                                 Ipp8u* pBuffer)
{
    (void)pBuffer;
    return transform<double, Ipp64fc, IppsFFTSpec_C_64fc, kTag64>(pSrcDst, pFFTSpec, true);
}

IppStatus ippsFFTInv_CToC_32fc_I(Ipp32fc* pSrcDst, const IppsFFTSpec_C_32fc* pFFTSpec,
                                 Ipp8u* pBuffer)
{
    (void)pBuffer;
    return transform<float, Ipp32fc, IppsFFTSpec_C_32fc, kTag32>(pSrcDst, pFFTSpec, false);
}

IppStatus ippsFFTInv_CToC_64fc_I(Ipp64fc* pSrcDst, const IppsFFTSpec_C_64fc* pFFTSpec,
                                 Ipp8u* pBuffer)
{
    (void)pBuffer;
    return transform<double, Ipp64fc, IppsFFTSpec_C_64fc, kTag64>(pSrcDst, pFFTSpec, false);
}
