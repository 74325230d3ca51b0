// A single-producer, single-consumer ring on SpscRingCore (see there for the emptying protocol)
// that always hands its consumer a full block: zeros while it fills past its pre-fill threshold
// and after it has run dry. A transmitter's buffer (producer: the host thread transmitting;
// consumer: the driver's transmit callback) and a channel's IQ tap (producer: the channel's
// process; consumer: the host). read and write take no lock and allocate nothing; the pre-fill
// state changes only on the reading side.
#pragma once

#include "blocks/complex.h"
#include "engine/spscringcore.h"

#include <QObject>

#include <atomic>
#include <cstdint>

class SmartBufferEvent : public QObject
{
    Q_OBJECT

public:
    // Slots: capacity rounded up to a power of two; 0 for 0 and negative values. No parent.
    explicit SmartBufferEvent(int capacity);
    ~SmartBufferEvent() override;

    // Consumer. n samples, oldest first, into dst. n zeros instead while pre-filling (ended by
    // the read that finds more than threshold queued), when fewer than n are queued (those are
    // dropped and pre-filling starts again), or while another thread's request holds the
    // reading side. n = 0 or null dst: nothing; n above 2^31 - 1: refused with a warning.
    void read(Zelvaro::complex<double>* dst, uint n);
    // Producer. Appends n samples of src; nothing (no message) for n = 0, n above the free
    // slots or null src.
    void write(const Zelvaro::complex<double>* src, uint n);
    // Control thread. Pre-fill level, samples, clamped to the capacity; the upper level keeps
    // its distance above it (modulo 65,536). The reading side then chooses the pre-fill state.
    void setThreshold(uint n);
    // Control thread. Upper level = threshold + n, clamped to the capacity; stored only.
    void setUpperLevel(uint n);
    // Any thread, never waits. Discards every sample written before the call and starts
    // pre-filling; a read under way runs it as it ends.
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
