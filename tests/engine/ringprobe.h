// Test-only access to the rings' private state: start the free-running positions anywhere
// (to cross the 32-bit wrap quickly) and inspect counters, positions and the wake-up token.
#pragma once

#include "engine/smartbufferevent.h"
#include "engine/spscring.h"

#include <cstdint>

class SmartBuffer;

struct RingProbe
{
    // Moves both positions of an empty, idle ring to pos.
    template <typename Ring>
    static void setPositions(Ring& ring, uint32_t pos)
    {
        ring.readPos = pos;
        ring.writePos = pos;
    }
    template <typename Ring>
    static uint32_t readPos(const Ring& ring) { return ring.readPos; }
    template <typename Ring>
    static uint32_t writePos(const Ring& ring) { return ring.writePos; }
    template <typename Ring>
    static uint32_t capacity(const Ring& ring) { return ring.capacity; }

    static uint32_t queued(const SpscRing& ring) { return ring.filled.load(); }
    static uint32_t freeSlots(const SpscRing& ring) { return ring.free.load(); }
    static bool idle(const SpscRing& ring)
    {
        return !ring.readerBusy.load() && !ring.discardRequested.load();
    }

    static uint32_t queued(const SmartBufferEvent& ring) { return ring.count.load(); }
    static uint32_t freeSlots(const SmartBufferEvent& ring) { return ring.free.load(); }
    static bool prefilling(const SmartBufferEvent& ring) { return ring.prefilling.load(); }
    static uint32_t threshold(const SmartBufferEvent& ring) { return ring.threshold.load(); }
    static uint32_t upperLevel(const SmartBufferEvent& ring) { return ring.upperLevel.load(); }
    static bool idle(const SmartBufferEvent& ring)
    {
        return !ring.readerBusy.load() && !ring.discardRequested.load();
    }

    // SmartBuffer only (defined where SmartBuffer is complete).
    template <typename Buffer>
    static uint32_t signalled(const Buffer& ring) { return ring.signalled.load(); }
    template <typename Buffer>
    static int tokens(const Buffer& ring) { return ring.semaphore.available(); }
};
