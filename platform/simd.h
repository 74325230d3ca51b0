// Four doubles as one vector value (GCC and clang vector extensions): one AVX register in the
// x86-64-v3 clones, two SSE ones in the baseline code. Loads and stores through memcpy, so any
// alignment is fine. Only internal, inlined functions take or return one, so the warning about
// the ABI of such values without AVX concerns no call across objects.
#pragma once

#include <cstring>

#pragma GCC diagnostic ignored "-Wpsabi"

namespace velmor {
namespace simd {

typedef double V4d __attribute__((vector_size(32)));

inline __attribute__((always_inline)) V4d load(const double* p)
{
    V4d v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline __attribute__((always_inline)) void store(double* p, V4d v)
{
    std::memcpy(p, &v, sizeof v);
}

// The sum of the four lanes, pairwise.
inline __attribute__((always_inline)) double lanes(V4d v)
{
    return (v[0] + v[1]) + (v[2] + v[3]);
}

// (v1, v0, v3, v2): re and im swapped in each of two complex values.
inline __attribute__((always_inline)) V4d swapped(V4d v)
{
#if defined(__clang__)
    return __builtin_shufflevector(v, v, 1, 0, 3, 2);
#else
    typedef long long Mask __attribute__((vector_size(32)));
    return __builtin_shuffle(v, Mask{1, 0, 3, 2});
#endif
}

} // namespace simd
} // namespace velmor
