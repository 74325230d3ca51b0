// A channel's input: a lock-free single-producer, single-consumer ring of complex samples on
// SpscRingCore (see there for the emptying protocol). Producer: the receiver thread that fills
// the channel; consumer: the thread that calls the channel's process. Neither side locks,
// allocates or makes a system call.
#pragma once

#include "blocks/complex.h"
#include "engine/spscringcore.h"

#include <QtGlobal>

class SpscRing
{
public:
    // Slots: capacity rounded up to a power of two; 0 for 0 and above 2^31 - 1 (a negative int).
    explicit SpscRing(uint capacity = 0);
    ~SpscRing();
    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    // Consumer. n samples, oldest first, into dst; n = 0: true. False, nothing taken: n above
    // available, null dst, or another thread's reset discarding at this moment.
    bool read(Zelvaro::complex<double>* dst, uint n);
    // Producer. Appends n samples of src; n = 0: true. False, nothing changed: n above
    // freeSpace or null src.
    bool write(const Zelvaro::complex<double>* src, uint n);
    // Any thread, also the consumer's, never waits. Discards every sample written before the
    // call; a read under way runs the discard as it ends (until then the ring may look full).
    void reset();
    // Only while neither side runs. New capacity, rounded as above, ring empty; same: nothing.
    void resize(uint newCapacity);
    // Any thread. Samples queued (exact on the consumer's thread).
    uint available() const;
    // Any thread. Slots free (exact on the producer's thread).
    uint freeSpace() const;

private:
    friend struct RingProbe; // test-only access to the core

    SpscRingCore core;
};
