// A channel's input: a lock-free single-producer, single-consumer ring of complex samples.
#pragma once

#include "blocks/complex.h"

#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <vector>

// Producer: the receiver thread that fills the channel. Consumer: the thread that calls the
// channel's process. Neither side locks, allocates or makes a system call. Any thread may
// empty the ring with reset while both sides run: the samples queued at that moment are
// skipped over on the reading side, so neither position is ever touched by a third thread
// and the counters stay consistent.
class SpscRing
{
public:
    // capacity: number of slots, rounded up to a power of two (0 stays 0, above 2^31 gives 0).
    explicit SpscRing(uint capacity = 0);
    ~SpscRing();
    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    // Consumer. Moves n samples, oldest first, into dst (room for n). n = 0: true, nothing
    // read. False, nothing changed, when n is more than available, dst is null, or a reset is
    // emptying the ring at this very moment (it is empty then).
    bool read(Zelvaro::complex<double>* dst, uint n);
    // Producer. Appends the n samples of src. n = 0: true, nothing written. False, nothing
    // changed, when n is more than freeSpace or src is null.
    bool write(const Zelvaro::complex<double>* src, uint n);
    // Any thread, also while both sides run. Discards every sample queued now; samples written
    // afterwards are read normally. When the consumer is inside read at that moment, the
    // discard is completed by that read before it returns.
    void reset();
    // Only while neither side uses the ring (the owner's constructor). New capacity, rounded
    // up to a power of two like the constructor's, ring empty; nothing when unchanged.
    void resize(uint newCapacity);
    // Any thread. Samples queued and readable.
    uint available() const;
    // Any thread. Slots free for writing.
    uint freeSpace() const;

private:
    friend struct RingProbe; // test-only access to positions and counters

    // Skips the reading side over everything queued. Caller holds the reading side.
    void discardQueued();
    // Runs a requested discard if the reading side is idle; otherwise its holder will.
    void runRequestedDiscard();

    uint32_t capacity; // slots, a power of two or 0
    alignas(64) uint32_t readPos; // consumer's free-running position; slot readPos & mask
    alignas(64) uint32_t writePos; // producer's free-running position
    uint32_t mask; // capacity - 1
    alignas(64) std::atomic<uint32_t> filled; // queued samples (published by the producer)
    alignas(64) std::atomic<uint32_t> free; // free slots (handed back by the consumer)
    std::vector<Zelvaro::complex<double>> storage; // capacity slots, contiguous
    // Reading side in use, by read or by a discard; only its holder moves readPos.
    alignas(64) std::atomic<bool> readerBusy;
    // A reset is waiting for the reading side to discard what is queued.
    std::atomic<bool> discardRequested;
};
