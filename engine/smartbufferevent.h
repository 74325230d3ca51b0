// A single-producer, single-consumer ring that always hands its consumer a full block: zeros
// while it fills up to its pre-fill threshold and after it has run dry.
#pragma once

#include "blocks/complex.h"
#include "engine/spscringcore.h"

#include <QObject>

#include <atomic>
#include <cstdint>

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
    friend struct RingProbe; // test-only access to the core and the pre-fill state

    // Request bit: a threshold change waits for the reading side to choose the pre-fill state.
    static constexpr uint32_t ThresholdChanged = SpscRingCore::Discard << 1;

    // Reading side held: the pre-fill rules for the requests just taken.
    void apply(uint32_t requests);
    // Reading side held: the body of read.
    void readHeld(Zelvaro::complex<double>* dst, uint32_t n);

    SpscRingCore core;
    // Pre-fill level and upper level, samples, each <= capacity once set (control thread;
    // relaxed: a threshold change reaches the reading side through its request bit).
    std::atomic<uint32_t> threshold;
    std::atomic<uint32_t> upperLevel; // kept only: read and write do not use it
    // Reads give zeros until more than threshold are queued. Reading side only.
    bool prefilling;
};
