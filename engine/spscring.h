// A channel's input: a lock-free single-producer, single-consumer ring of complex samples.
#pragma once

#include "blocks/complex.h"

#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <vector>

// Producer: the receiver thread that fills the channel. Consumer: the thread that calls the
// channel's process. Neither side locks, allocates or makes a system call. Any thread may
// empty the ring with reset while both sides run. Only the holder of the reading side (a read,
// or a discard run by reset when no read is under way) moves the read position, so the
// counters stay consistent. A reset notes how many samples the producer had published when it
// was called and the reading side discards exactly those, never more: a sample written after
// reset returned stays for reading (until a later reset), one written before the call is
// never read (unless a read already under way took it). reset never waits, so the consumer
// may call it too.
class SpscRing
{
public:
    // capacity: number of slots, rounded up to a power of two (0 stays 0; a request above
    // 2^31 - 1, such as a negative int, gives 0).
    explicit SpscRing(uint capacity = 0);
    ~SpscRing();
    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    // Consumer. Moves n samples, oldest first, into dst (room for n). n = 0: true, nothing
    // read. False, nothing taken, when n is more than available or dst is null, and also
    // when a reset on another thread is discarding at this very moment (a few atomic
    // operations): samples written meanwhile stay queued for the next read.
    bool read(Zelvaro::complex<double>* dst, uint n);
    // Producer. Appends the n samples of src. n = 0: true, nothing written. False, nothing
    // changed, when n is more than freeSpace or src is null; so also while a reset waits for a
    // read under way to end (see reset) and the ring has no room.
    bool write(const Zelvaro::complex<double>* src, uint n);
    // Any thread, also while both sides run, and from inside the consumer. Discards every
    // sample written before the call; samples written after it returns are read normally.
    // When a read is under way at that moment, that read runs the discard before it returns,
    // so available and freeSpace show the emptied ring only then: if the ring was full, a
    // write made after reset returned finds no room and is refused until that read ends.
    void reset();
    // Only while neither side uses the ring (the owner's constructor). New capacity, rounded
    // like the constructor's, ring empty; nothing when unchanged.
    void resize(uint newCapacity);
    // Any thread. Samples queued and readable.
    uint available() const;
    // Any thread. Slots free for writing.
    uint freeSpace() const;

private:
    friend struct RingProbe; // test-only access to positions, counters and the reading side

    // Takes the reading side and runs a pending discard; false when another thread holds it.
    bool acquireReadingSide();
    // Consumer's body of read, reading side held; n <= filled.
    void readHeld(Zelvaro::complex<double>* dst, uint32_t n);
    // Lets the reading side go, then runs a discard requested meanwhile if it is still free.
    void releaseReadingSide();
    // Skips the reading side over the samples a reset asked to discard. Reading side held.
    void discardUpToTarget();
    // Runs a requested discard if the reading side is idle; otherwise its holder will.
    void runRequestedDiscard();

    uint32_t capacity; // slots, a power of two or 0
    uint32_t mask; // capacity - 1
    alignas(64) uint32_t readPos; // reading side's free-running position; slot readPos & mask
    uint64_t consumed; // reading side: samples read or discarded since construction
    alignas(64) uint32_t writePos; // producer's free-running position
    // Producer: samples published since construction (stored after filled is credited).
    std::atomic<uint64_t> published;
    alignas(64) std::atomic<uint32_t> filled; // queued samples (published by the producer)
    alignas(64) std::atomic<uint32_t> free; // free slots (handed back by the reading side)
    std::vector<Zelvaro::complex<double>> storage; // capacity slots, contiguous
    // Reading side in use, by read or by a discard; only its holder moves readPos.
    alignas(64) std::atomic<bool> readerBusy;
    // A reset is waiting for the reading side to discard up to discardUntil.
    std::atomic<bool> discardRequested;
    // The newest reset's view of published: the reading side discards up to here, no further.
    std::atomic<uint64_t> discardUntil;
};
