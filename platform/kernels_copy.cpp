// The streaming copy of the rings and work buffers.
#include "ipp_dispatch.h"
#include "kernels.h"
#include "simd.h"

#include <cstddef>

namespace {

using velmor::simd::load;
using velmor::simd::store;
using velmor::simd::V4d;

// Four vectors per step, loads before stores. The loop must stay a loop: the compiler would
// otherwise recognise the copy and call memcpy, the very path this avoids.
VELMOR_HOT __attribute__((optimize("no-tree-loop-distribute-patterns"))) void
copyDoubles(const double* s, double* d, size_t count)
{
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const V4d a = load(s + i), b = load(s + i + 4), c = load(s + i + 8), e = load(s + i + 12);
        store(d + i, a);
        store(d + i + 4, b);
        store(d + i + 8, c);
        store(d + i + 12, e);
    }
    for (; i + 4 <= count; i += 4)
        store(d + i, load(s + i));
    for (; i < count; ++i)
        d[i] = s[i];
}

} // namespace

IppStatus velmorCopy_64fc(const Ipp64fc* pSrc, Ipp64fc* pDst, int len)
{
    if (pSrc == nullptr || pDst == nullptr)
        return ippStsNullPtrErr;
    if (len < 1)
        return ippStsSizeErr;
    copyDoubles(&pSrc->re, &pDst->re, 2 * size_t(len));
    return ippStsNoErr;
}
