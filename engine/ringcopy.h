// Copies between a contiguous block and a power-of-two ring's slots, across the storage end,
// and the slot count of a requested ring capacity.
#pragma once

#include "blocks/complex.h"
#include "blocks/fastmath.h"

#include <algorithm>
#include <cstdint>
#include <limits>

// Slots for a requested capacity: the next power of two; 0 for 0 and for every request above
// 2^31 - 1, which is what a negative int count becomes (so -2^31 does not ask for 2^31 slots).
inline uint32_t ringSlots(uint32_t requested)
{
    return requested > uint32_t(std::numeric_limits<int>::max()) ? 0u : nextPowerOfTwo(requested);
}

// Copies n samples from the ring's slots starting at position pos (slot pos & mask) into dst.
// n must not exceed the ring's capacity (mask + 1).
inline void copyFromRing(const Zelvaro::complex<double>* ring, uint32_t mask, uint32_t pos,
                         Zelvaro::complex<double>* dst, uint32_t n)
{
    const uint32_t start = pos & mask;
    const uint32_t first = std::min(n, mask - start + 1u);
    std::copy(ring + start, ring + start + first, dst);
    std::copy(ring, ring + (n - first), dst + first);
}

// Copies the n samples of src into the ring's slots starting at position pos.
inline void copyToRing(Zelvaro::complex<double>* ring, uint32_t mask, uint32_t pos,
                       const Zelvaro::complex<double>* src, uint32_t n)
{
    const uint32_t start = pos & mask;
    const uint32_t first = std::min(n, mask - start + 1u);
    std::copy(src, src + first, ring + start);
    std::copy(src + first, src + n, ring);
}
