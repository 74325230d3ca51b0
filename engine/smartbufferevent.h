// A single-producer, single-consumer ring that always hands its consumer a full block: zeros
// while it fills up to its pre-fill threshold and after it has run dry.
#pragma once

#include "blocks/complex.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <vector>

// Used as a transmitter's buffer (producer: the host thread that transmits through a channel;
// consumer: the driver's transmit callback) and as a channel's IQ tap (producer: the channel's
// process; consumer: the host). read and write take no lock and allocate nothing. reset,
// setThreshold and setUpperLevel may be called from any other thread while both sides run.
// Only the holder of the reading side (a read, or reset and setThreshold when no read is under
// way) moves the read position or changes the pre-fill state, always from the counts as they
// are at that moment; a request that finds a read under way is carried out by that read before
// it returns. A reset notes how many samples the producer had published when it was called
// and exactly those are discarded: samples written after reset returned are kept. Neither
// reset nor setThreshold ever waits, so the consumer may call them too.
class SmartBufferEvent : public QObject
{
    Q_OBJECT

public:
    // capacity: slots, rounded up to a power of two (0 and every negative value give 0
    // slots). No QObject parent.
    explicit SmartBufferEvent(int capacity);
    ~SmartBufferEvent() override;

    // Consumer. Fills dst (room for n) with n samples, oldest first; with n zeros while
    // pre-filling (the read that finds more than threshold samples queued ends it and
    // delivers) and when fewer than n are queued, in which case the queued samples are
    // discarded and pre-filling starts again. Also n zeros, nothing taken, when a reset or
    // setThreshold on another thread holds the reading side at this very moment (a few
    // atomic operations): samples queued stay for the next read. n = 0 or a null dst:
    // nothing. n above 2^31 - 1 (a negative count) is refused with a warning.
    void read(Zelvaro::complex<double>* dst, uint n);
    // Producer. Appends the n samples of src, or nothing (no message) when n is 0, more than
    // the free slots, or src is null (so also while a reset waits for a read under way to end
    // and the ring has no room; see reset). Leaves the pre-fill state to the reading side.
    void write(const Zelvaro::complex<double>* src, uint n);
    // Control thread. Pre-fill level in samples, clamped to the capacity; keeps the distance
    // of the upper level above it (taken modulo 65,536). Then the ring pre-fills while fewer
    // than n samples are queued and delivers when at least n are, judged by the reading side.
    void setThreshold(uint n);
    // Control thread. Upper level = threshold + n, clamped to the capacity. Kept only; read
    // and write do not use it.
    void setUpperLevel(uint n);
    // Any thread. Discards every sample written before the call and starts pre-filling.
    // When a read is under way, that read runs the discard before it returns: if the ring was
    // full, a block written after reset returned but before that read ends is dropped.
    void reset();

signals:
    // Never emitted; kept for hosts that connect to it.
    void readyRead();

private:
    friend struct RingProbe; // test-only access to positions, counters and the reading side

    // Takes the reading side and carries out pending requests; false when another thread
    // holds it.
    bool acquireReadingSide();
    // Consumer's body of read, with the reading side held.
    void readHeld(Zelvaro::complex<double>* dst, uint32_t n);
    // Lets the reading side go, then carries out requests made meanwhile if it is still free.
    void releaseReadingSide();
    // Carries out a pending reset, then a pending threshold change. Reading side held.
    void runRequestsHeld();
    // Skips the reading side over n queued samples. Reading side held.
    void skip(uint32_t n);
    // Carries out pending requests if the reading side is idle; otherwise its holder will.
    void runRequests();

    uint32_t capacity; // slots, a power of two or 0
    uint32_t mask; // capacity - 1
    alignas(64) uint32_t readPos; // reading side's free-running position; slot readPos & mask
    uint64_t consumed; // reading side: samples read or discarded since construction
    alignas(64) uint32_t writePos; // producer's free-running position
    // Producer: samples published since construction (stored after count is credited).
    std::atomic<uint64_t> published;
    alignas(64) std::atomic<uint32_t> threshold; // pre-fill level, samples, <= capacity once set
    std::atomic<uint32_t> upperLevel; // samples, <= capacity once set; not used by read/write
    // Reads give zeros until more than threshold are queued; changed by the reading side only.
    std::atomic<bool> prefilling;
    alignas(64) std::atomic<uint32_t> count; // queued samples (published by the producer)
    alignas(64) std::atomic<uint32_t> free; // free slots (handed back by the reading side)
    std::vector<Zelvaro::complex<double>> storage; // capacity slots, contiguous
    // Reading side in use, by read or by a request; only its holder moves readPos.
    alignas(64) std::atomic<bool> readerBusy;
    // A reset is waiting for the reading side to discard up to discardUntil.
    std::atomic<bool> discardRequested;
    // The newest reset's view of published: the reading side discards up to here, no further.
    std::atomic<uint64_t> discardUntil;
    // A threshold change is waiting for the reading side to choose the pre-fill state.
    std::atomic<bool> thresholdChanged;
};
