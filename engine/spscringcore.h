// The lock-free core both sample rings share: one producer, one reading side, and emptying
// that any thread may ask for while both sides run.
#pragma once

#include "blocks/complex.h"

#include <atomic>
#include <cstdint>
#include <vector>

// Positions are free-running 64-bit sample counts (slot: position & mask); writePos is stored
// by the producer only, readPos by the holder of the reading side only. Orders, pair by pair:
// - the producer copies into slots, then stores writePos (release); the reading side loads
//   writePos (acquire) before it copies out, so it sees every sample it counts;
// - the reading side copies out, then stores readPos (release); the producer loads readPos
//   (acquire) before it reuses slots, so it never overwrites a sample being read;
// - the reading-side token and the request bits are sequentially consistent: a requester sets
//   its bits, then tries the token; a holder lets the token go, then looks at the bits; one of
//   the two always sees the other, so no request is left pending.
// The reading side is whoever holds the token: a read, or any thread carrying out a request
// (a discard, or an owner's own request) while no read is under way. A discard request marks
// writePos as it is made and the reading side drops exactly up to that mark: a sample written
// after the request returned is kept, one written before it is never read (unless a read
// already under way took it). No request waits: one that finds a read under way is left to it.
class SpscRingCore
{
public:
    using Sample = Zelvaro::complex<double>;
    // Request bit for "discard up to the mark"; owners define theirs above it.
    static constexpr uint32_t Discard = 1u;

    // Slots: requested rounded up to a power of two; 0 for 0 and for requests above 2^31 - 1.
    explicit SpscRingCore(uint32_t requested);
    // Only while neither side uses the ring: new slot count (rounded the same way), empty.
    void resize(uint32_t requested);
    uint32_t capacity() const { return slotCount; }

    // Any thread: samples queued (exact on the consumer's thread), slots free (on the producer's).
    uint32_t available() const;
    uint32_t freeSpace() const;

    // Producer: appends the n samples of src; false, nothing changed, when they do not fit.
    bool write(const Sample* src, uint32_t n);

    // Any thread: asks the reading side to discard every sample published before this call and
    // withdraws the owner's pending bits in withdraw. Then carry the request out: runRequests.
    void requestDiscard(uint32_t withdraw = 0);
    // Any thread: sets an owner's request bits. Then carry them out: runRequests.
    void request(uint32_t bits) { requests.fetch_or(bits); }
    // Any thread: carries out pending requests if the reading side is free, apply(bits) after
    // the core's own discard; otherwise the holder does when it lets go.
    template <typename Apply>
    void runRequests(Apply apply)
    {
        while (requests.load() != 0) {
            if (busy.exchange(true))
                return;
            apply(takeRequests());
            busy.store(false);
        }
    }

    // Reading side. Takes the token and carries out pending requests; false when held.
    template <typename Apply>
    bool acquire(Apply apply)
    {
        if (busy.exchange(true))
            return false;
        apply(takeRequests());
        return true;
    }
    // Token held: carries out requests until none is pending and returns the queued count as
    // it was then: exact when below wanted() (evaluated after the requests), else at least it.
    // A read that copies no more than this never mixes samples from both sides of a discard.
    template <typename Apply, typename Wanted>
    uint32_t settle(Apply apply, Wanted wanted)
    {
        uint32_t queued;
        do {
            apply(takeRequests());
            queued = readable(wanted());
        } while (requests.load() != 0);
        return queued;
    }
    // Token held: queued samples, exact when below wanted, else at least wanted.
    uint32_t readable(uint32_t wanted);
    // Token held: moves n <= readable samples, oldest first, into dst.
    void take(Sample* dst, uint32_t n);
    // Token held: drops n <= readable samples.
    void skip(uint32_t n);
    // Lets the token go, then carries out requests made meanwhile if it is still free.
    template <typename Apply>
    void release(Apply apply)
    {
        busy.store(false);
        runRequests(apply);
    }
    // Any thread: no read under way and no request pending.
    bool idle() const { return !busy.load() && requests.load() == 0; }

private:
    friend struct RingProbe; // test-only: positions, and a write in the wrong order

    // Token held: takes the pending bits and runs a discard among them.
    uint32_t takeRequests();

    uint32_t slotCount; // a power of two or 0
    uint32_t mask; // slotCount - 1
    std::vector<Sample> storage; // slotCount samples, contiguous
    // Producer's line: its position, and its copy of readPos (refreshed when the ring looks full).
    alignas(64) std::atomic<uint64_t> writePos;
    uint64_t readCache;
    // Reading side's line: its position, and its copy of writePos (refreshed when short).
    alignas(64) std::atomic<uint64_t> readPos;
    uint64_t writeCache;
    // Emptying: the token, the request bits, and the furthest position a discard must reach.
    alignas(64) std::atomic<bool> busy;
    std::atomic<uint32_t> requests;
    std::atomic<uint64_t> discardMark;
};
