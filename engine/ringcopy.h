// Copies between a contiguous block and a power-of-two ring's slots, across the storage end,
// and the slot count of a requested ring capacity.
#pragma once

#include "blocks/complex.h"
#include "blocks/fastmath.h"
#include "platform/kernels.h"

#include <algorithm>
#include <cstdint>
#include <limits>

// Slots for a requested capacity: the next power of two; 0 for 0 and for every request above
// 2^31 - 1, which is what a negative int count becomes (so -2^31 does not ask for 2^31 slots).
inline uint32_t ringSlots(uint32_t requested)
{
    return requested > uint32_t(std::numeric_limits<int>::max()) ? 0u : nextPowerOfTwo(requested);
}

// n samples from src to dst (not overlapping; none for n = 0), at a speed that does not depend
// on where the two lie: the ring positions move in 16-byte steps, so every offset between a
// slot and a caller's block occurs.
inline void copySamples(const Zelvaro::complex<double>* src, Zelvaro::complex<double>* dst,
                        uint32_t n)
{
    // In pieces an int counts (a ring may hold 2^31 slots).
    constexpr uint32_t piece = 1u << 30;
    for (uint32_t done = 0; done < n;) {
        const uint32_t k = std::min(n - done, piece);
        velmorCopy_64fc(reinterpret_cast<const Ipp64fc*>(src + done),
                        reinterpret_cast<Ipp64fc*>(dst + done), int(k));
        done += k;
    }
}

// Copies n samples from the ring's slots starting at position pos (slot pos & mask) into dst.
// n must not exceed the ring's capacity (mask + 1).
inline void copyFromRing(const Zelvaro::complex<double>* ring, uint32_t mask, uint32_t pos,
                         Zelvaro::complex<double>* dst, uint32_t n)
{
    const uint32_t start = pos & mask;
    const uint32_t first = std::min(n, mask - start + 1u);
    copySamples(ring + start, dst, first);
    copySamples(ring, dst + first, n - first);
}

// Copies the n samples of src into the ring's slots starting at position pos.
inline void copyToRing(Zelvaro::complex<double>* ring, uint32_t mask, uint32_t pos,
                       const Zelvaro::complex<double>* src, uint32_t n)
{
    const uint32_t start = pos & mask;
    const uint32_t first = std::min(n, mask - start + 1u);
    copySamples(src, ring + start, first);
    copySamples(src + first, ring, n - first);
}
