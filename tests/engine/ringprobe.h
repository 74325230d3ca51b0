// Test-only access to the rings' private state: start the free-running positions anywhere
// (to cross the position wrap quickly), inspect counters, positions and the wake-up token,
// hold the reading side of a lock-free ring the way a read under way does, so that a test can
// make a reset or a write land in the middle of a read, and write in the wrong order.
#pragma once

#include "engine/ringcopy.h"
#include "engine/smartbufferevent.h"
#include "engine/spscring.h"

#include <cstdint>
#include <type_traits>

class SmartBuffer;

struct RingProbe
{
    // SpscRing and SmartBufferEvent stand on SpscRingCore; SmartBuffer has its own positions.
    template <typename Ring>
    static constexpr bool onCore =
        std::is_same<Ring, SpscRing>::value || std::is_same<Ring, SmartBufferEvent>::value;

    // Moves both positions of an empty, idle ring to pos (SmartBuffer: its low 32 bits).
    template <typename Ring>
    static void setPositions(Ring& ring, uint64_t pos)
    {
        if constexpr (onCore<Ring>) {
            SpscRingCore& core = ring.core;
            core.writePos.store(pos);
            core.readPos.store(pos);
            core.readCache = pos;
            core.writeCache = pos;
            core.discardMark.store(pos);
        } else {
            ring.readPos = uint32_t(pos);
            ring.writePos = uint32_t(pos);
        }
    }
    template <typename Ring>
    static auto readPos(const Ring& r) { if constexpr (onCore<Ring>) return r.core.readPos.load(); else return r.readPos; }
    template <typename Ring>
    static auto writePos(const Ring& r) { if constexpr (onCore<Ring>) return r.core.writePos.load(); else return r.writePos; }
    template <typename Ring>
    static uint32_t capacity(const Ring& ring)
    {
        if constexpr (onCore<Ring>)
            return ring.core.capacity();
        else
            return ring.capacity;
    }

    // SpscRing and SmartBufferEvent: queued samples and free slots, exact while both sides rest.
    template <typename Ring>
    static uint32_t queued(const Ring& ring)
    {
        return uint32_t(ring.core.writePos.load() - ring.core.readPos.load());
    }
    template <typename Ring>
    static uint32_t freeSlots(const Ring& ring)
    {
        return ring.core.capacity() - queued(ring);
    }
    // No read under way and no request pending.
    template <typename Ring>
    static bool idle(const Ring& ring) { return ring.core.idle(); }

    static bool prefilling(const SmartBufferEvent& ring) { return ring.prefilling; }
    static uint32_t threshold(const SmartBufferEvent& ring) { return ring.threshold.load(); }
    static uint32_t upperLevel(const SmartBufferEvent& ring) { return ring.upperLevel.load(); }

    // SpscRing and SmartBufferEvent: what read does before its copy (takes the reading side and
    // carries out pending requests; false when it is held already) ...
    static bool beginRead(SpscRing& ring) { return ring.core.acquire([](uint32_t) {}); }
    static bool beginRead(SmartBufferEvent& ring)
    {
        return ring.core.acquire([&](uint32_t bits) { ring.apply(bits); });
    }
    // ... the read itself, between the two (SpscRing: n must not exceed available) ...
    static void readHeld(SpscRing& ring, Zelvaro::complex<double>* dst, uint32_t n)
    {
        ring.core.readable(n);
        ring.core.take(dst, n);
    }
    static void readHeld(SmartBufferEvent& ring, Zelvaro::complex<double>* dst, uint32_t n)
    {
        ring.readHeld(dst, n);
    }
    // ... and what it does after the copy: lets the reading side go and carries out requests
    // made meanwhile.
    static void endRead(SpscRing& ring) { ring.core.release([](uint32_t) {}); }
    static void endRead(SmartBufferEvent& ring)
    {
        ring.core.release([&](uint32_t bits) { ring.apply(bits); });
    }

    // The producer's write in the wrong order: the samples are published before they are
    // copied, so a reader may take slots not yet written. Only to prove the stress tests see it.
    template <typename Ring>
    static bool writePublishingFirst(Ring& ring, const Zelvaro::complex<double>* src, uint32_t n)
    {
        SpscRingCore& core = ring.core;
        const uint64_t w = core.writePos.load();
        if (n == 0 || !src || n > core.capacity() - uint32_t(w - core.readPos.load()))
            return false;
        core.writePos.store(w + n);
        copyToRing(core.storage.data(), core.mask, uint32_t(w), src, n);
        return true;
    }

    // SmartBuffer only (defined where SmartBuffer is complete).
    template <typename Buffer>
    static uint32_t signalled(const Buffer& ring) { return ring.signalled.load(); }
    template <typename Buffer>
    static int tokens(const Buffer& ring) { return ring.semaphore.available(); }
};
