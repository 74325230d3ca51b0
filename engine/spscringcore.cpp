#include "engine/spscringcore.h"

#include "engine/ringcopy.h"

#include <algorithm>

static_assert(std::atomic<uint64_t>::is_always_lock_free, "the rings need lock-free 64-bit positions");

namespace {

// Positions compare by their difference, so a start near 2^64 (as the tests use) still orders.
bool after(uint64_t a, uint64_t b)
{
    return int64_t(a - b) > 0;
}

} // namespace

SpscRingCore::SpscRingCore(uint32_t requested)
    : slotCount(ringSlots(requested)),
      mask(slotCount - 1u),
      storage(slotCount),
      writePos(0),
      readCache(0),
      readPos(0),
      writeCache(0),
      busy(false),
      requests(0),
      discardMark(0)
{
}

void SpscRingCore::resize(uint32_t requested)
{
    const uint32_t newSlots = ringSlots(requested);
    if (newSlots == slotCount)
        return;
    storage.assign(newSlots, Sample());
    slotCount = newSlots;
    mask = slotCount - 1u;
    writePos.store(0);
    readCache = 0;
    readPos.store(0);
    writeCache = 0;
    requests.store(0);
    discardMark.store(0);
}

uint32_t SpscRingCore::available() const
{
    // readPos first: writePos is then at least as far, and the count is clamped to the slotCount.
    const uint64_t r = readPos.load(std::memory_order_acquire);
    const uint64_t w = writePos.load(std::memory_order_acquire);
    return uint32_t(std::min<uint64_t>(w - r, slotCount));
}

uint32_t SpscRingCore::freeSpace() const
{
    return slotCount - available();
}

bool SpscRingCore::write(const Sample* src, uint32_t n)
{
    const uint64_t w = writePos.load(std::memory_order_relaxed);
    if (n > slotCount - uint32_t(w - readCache)) {
        readCache = readPos.load(std::memory_order_acquire);
        if (n > slotCount - uint32_t(w - readCache))
            return false;
    }
    copyToRing(storage.data(), mask, uint32_t(w), src, n);
    writePos.store(w + n, std::memory_order_release);
    return true;
}

void SpscRingCore::requestDiscard(uint32_t withdraw)
{
    // Everything published so far goes, whether the discard runs now or when a read under way
    // ends; a later write lies beyond the mark and stays. Concurrent requests keep the furthest.
    const uint64_t until = writePos.load(std::memory_order_acquire);
    uint64_t mark = discardMark.load(std::memory_order_relaxed);
    while (after(until, mark)
           && !discardMark.compare_exchange_weak(mark, until, std::memory_order_relaxed)) {
    }
    // The bits publish the mark: the holder takes them before it loads the mark.
    uint32_t bits = requests.load();
    while (!requests.compare_exchange_weak(bits, (bits & ~withdraw) | Discard)) {
    }
}

uint32_t SpscRingCore::takeRequests()
{
    const uint32_t bits = requests.exchange(0);
    if (bits & Discard) {
        // A read under way when the request came may already have gone past the mark.
        const uint64_t mark = discardMark.load(std::memory_order_relaxed);
        const uint64_t r = readPos.load(std::memory_order_relaxed);
        if (after(mark, r)) {
            writeCache = writePos.load(std::memory_order_acquire); // at least the mark
            readPos.store(mark, std::memory_order_release);
        }
    }
    return bits;
}

uint32_t SpscRingCore::readable(uint32_t wanted)
{
    const uint64_t r = readPos.load(std::memory_order_relaxed);
    if (writeCache - r < wanted)
        writeCache = writePos.load(std::memory_order_acquire);
    return uint32_t(writeCache - r);
}

void SpscRingCore::take(Sample* dst, uint32_t n)
{
    const uint64_t r = readPos.load(std::memory_order_relaxed);
    copyFromRing(storage.data(), mask, uint32_t(r), dst, n);
    readPos.store(r + n, std::memory_order_release);
}

void SpscRingCore::skip(uint32_t n)
{
    readPos.store(readPos.load(std::memory_order_relaxed) + n, std::memory_order_release);
}
