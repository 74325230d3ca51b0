// A channel's input: a lock-free single-producer, single-consumer ring of complex samples.
#pragma once

#include "blocks/complex.h"
#include "engine/spscringcore.h"

#include <QtGlobal>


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
    friend struct RingProbe; // test-only access to the core

    SpscRingCore core;
};
