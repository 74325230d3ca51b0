// The streaming copy of the rings and work buffers.
#include "platform/ipp_dispatch.h"
#include "platform/kernels.h"
#include "platform/simd.h"

#include <cstddef>
#include <cstring>

namespace {

using velmor::simd::V4d;

// Four vectors per step, loads before stores, then single vectors, then the last bytes. The
// loops must stay loops: the compiler would otherwise recognise the copy and call memcpy, the
// very path this avoids.
// (GCC's option; clang, used only for the ThreadSanitizer build, has none of that name.)
#if defined(__clang__)
#define VELMOR_KEEP_LOOP
#else
#define VELMOR_KEEP_LOOP __attribute__((optimize("no-tree-loop-distribute-patterns")))
#endif

VELMOR_HOT VELMOR_KEEP_LOOP void copyBytes(const char* s, char* d, size_t bytes)
{
    constexpr size_t v = sizeof(V4d);
    size_t i = 0;
    for (; i + 4 * v <= bytes; i += 4 * v) {
        V4d a, b, c, e;
        std::memcpy(&a, s + i, v);
        std::memcpy(&b, s + i + v, v);
        std::memcpy(&c, s + i + 2 * v, v);
        std::memcpy(&e, s + i + 3 * v, v);
        std::memcpy(d + i, &a, v);
        std::memcpy(d + i + v, &b, v);
        std::memcpy(d + i + 2 * v, &c, v);
        std::memcpy(d + i + 3 * v, &e, v);
    }
    for (; i + v <= bytes; i += v) {
        V4d a;
        std::memcpy(&a, s + i, v);
        std::memcpy(d + i, &a, v);
    }
    for (; i < bytes; ++i)
        d[i] = s[i];
}

} // namespace

IppStatus velmorCopy_64fc(const Ipp64fc* pSrc, Ipp64fc* pDst, int len)
{
    if (pSrc == nullptr || pDst == nullptr)
        return ippStsNullPtrErr;
    if (len < 1)
        return ippStsSizeErr;
    copyBytes(reinterpret_cast<const char*>(pSrc), reinterpret_cast<char*>(pDst),
              sizeof(Ipp64fc) * size_t(len));
    return ippStsNoErr;
}

IppStatus velmorCopy_32f(const Ipp32f* pSrc, Ipp32f* pDst, int len)
{
    if (pSrc == nullptr || pDst == nullptr)
        return ippStsNullPtrErr;
    if (len < 1)
        return ippStsSizeErr;
    copyBytes(reinterpret_cast<const char*>(pSrc), reinterpret_cast<char*>(pDst),
              sizeof(Ipp32f) * size_t(len));
    return ippStsNoErr;
}
