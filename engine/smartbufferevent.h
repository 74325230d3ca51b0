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
// setThreshold and setUpperLevel may be called from any other thread while both sides run:
// queued samples are discarded by skipping the reading side over them, and the settings are
// atomics, so the counters never become inconsistent.
class SmartBufferEvent : public QObject
{
    Q_OBJECT

public:
    // capacity: slots, rounded up to a power of two (0 and negative values give 0 slots).
    // No QObject parent.
    explicit SmartBufferEvent(int capacity);
    ~SmartBufferEvent() override;

    // Consumer. Fills dst (room for n) with n samples, oldest first; with n zeros while
    // pre-filling (more than threshold samples must be queued first) and when fewer than n
    // are queued, in which case the queued samples are discarded and pre-filling starts
    // again. Also n zeros while a reset is emptying the ring at this very moment. n = 0 or a
    // null dst: nothing. n above 2^31 - 1 (a negative count) is refused with a warning.
    void read(Zelvaro::complex<double>* dst, uint n);
    // Producer. Appends the n samples of src, or nothing (no message) when n is 0, more than
    // the free slots, or src is null. Ends pre-filling once more than threshold are queued.
    void write(const Zelvaro::complex<double>* src, uint n);
    // Control thread. Pre-fill level in samples, clamped to the capacity; keeps the distance
    // of the upper level above it (taken modulo 65,536). Pre-filling restarts when fewer than
    // n samples are queued and ends when at least n are.
    void setThreshold(uint n);
    // Control thread. Upper level = threshold + n, clamped to the capacity. Kept only; read
    // and write do not use it.
    void setUpperLevel(uint n);
    // Any thread. Discards every sample queued now and starts pre-filling. When the consumer
    // is inside read at that moment, that read completes the discard before it returns.
    void reset();

signals:
    // Never emitted; kept for hosts that connect to it.
    void readyRead();

private:
    friend struct RingProbe; // test-only access to positions and counters

    // Skips the reading side over everything queued and starts pre-filling. Caller holds
    // the reading side.
    void discardQueued();
    // Runs a requested discard if the reading side is idle; otherwise its holder will.
    void runRequestedDiscard();
    // Consumer's body of read, with the reading side held.
    void readHeld(Zelvaro::complex<double>* dst, uint32_t n);

    uint32_t capacity; // slots, a power of two or 0
    alignas(64) uint32_t readPos; // consumer's free-running position; slot readPos & mask
    alignas(64) uint32_t writePos; // producer's free-running position
    uint32_t mask; // capacity - 1
    std::atomic<uint32_t> threshold; // pre-fill level, samples, <= capacity once set
    std::atomic<uint32_t> upperLevel; // samples, <= capacity once set; not used by read/write
    std::atomic<bool> prefilling; // reads give zeros until more than threshold are queued
    alignas(64) std::atomic<uint32_t> count; // queued samples (published by the producer)
    alignas(64) std::atomic<uint32_t> free; // free slots (handed back by the consumer)
    std::vector<Zelvaro::complex<double>> storage; // capacity slots, contiguous
    // Reading side in use, by read or by a discard; only its holder moves readPos.
    alignas(64) std::atomic<bool> readerBusy;
    // A reset is waiting for the reading side to discard what is queued.
    std::atomic<bool> discardRequested;
};
