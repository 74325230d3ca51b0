// Test-only access to the rings' private state: start the free-running positions anywhere
// (to cross the 32-bit wrap quickly), inspect counters, positions and the wake-up token, and
// hold the reading side of a lock-free ring the way a read under way does, so that a test can
// make a reset or a write land in the middle of a read.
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
        return !ring.readerBusy.load() && !ring.discardRequested.load()
            && !ring.thresholdChanged.load();
    }

    // SpscRing and SmartBufferEvent: what read does before its copy (takes the reading side and
    // carries out pending requests; false when it is held already) ...
    template <typename Ring>
    static bool beginRead(Ring& ring) { return ring.acquireReadingSide(); }
    // ... the read itself, between the two (SpscRing: n must not exceed available) ...
    template <typename Ring>
    static void readHeld(Ring& ring, Zelvaro::complex<double>* dst, uint32_t n)
    {
        ring.readHeld(dst, n);
    }
    // ... and what it does after the copy: lets the reading side go and carries out requests
    // made meanwhile.
    template <typename Ring>
    static void endRead(Ring& ring) { ring.releaseReadingSide(); }

    // SmartBuffer only (defined where SmartBuffer is complete).
    template <typename Buffer>
    static uint32_t signalled(const Buffer& ring) { return ring.signalled.load(); }
    template <typename Buffer>
    static int tokens(const Buffer& ring) { return ring.semaphore.available(); }
};
