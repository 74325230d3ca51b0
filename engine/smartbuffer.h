// A single-producer, single-consumer ring of complex samples whose consumer sleeps until data
// arrives: at most 10 ms while the ring is empty, woken at once by a write.
#pragma once

#include "blocks/complex.h"

#include <QMutex>
#include <QSemaphore>
#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <vector>

// Producer and consumer each own their position; the atomic counters let either side test for
// data or room without the mutex, which is held only while samples are copied. A semaphore
// holds at most one wake-up token: a write into an unsignalled ring releases it unless one is
// still there, the read that empties the ring takes it back if wait did not use it.
class SmartBuffer
{
public:
    // capacity: slots, rounded up to a power of two (0 stays 0; a request above 2^31 - 1,
    // such as a negative int, gives 0).
    explicit SmartBuffer(uint capacity);
    // Releases one token first, so that a consumer still sleeping in wait returns. The owner
    // destroys the ring only after its consumer thread has finished.
    ~SmartBuffer();
    SmartBuffer(const SmartBuffer&) = delete;
    SmartBuffer& operator=(const SmartBuffer&) = delete;

    // Consumer. Moves n samples, oldest first, into dst (room for n). False, nothing changed,
    // when n is 0, more than available or dst is null. The read that empties the ring may
    // spend up to 1 ms taking back an unused wake-up token.
    bool read(Zelvaro::complex<double>* dst, uint n);
    // Producer. Appends the n samples of src. False, nothing changed, when n is 0, more than
    // freeSpace or src is null.
    bool write(const Zelvaro::complex<double>* src, uint n);
    // Consumer. Sleeps at most 10 ms, and only while the ring is empty and unsignalled; a
    // write during the sleep ends it at once. Reports nothing: test available afterwards.
    void wait();
    // Consumer. Sleeps at most 10 ms while fewer than minimum samples are queued; the next
    // write ends the sleep at once, also when samples are already queued (their signal is
    // withdrawn first, so that a write signals again). Reports nothing: test available
    // afterwards. For a consumer that takes only blocks of at least minimum samples.
    void waitFor(uint minimum);
    // Only while neither side uses the ring. Empties it (may spend up to 1 ms taking back a
    // token).
    void reset();
    // Only while neither side uses the ring. New capacity, rounded up to a power of two like
    // the constructor's, ring empty; nothing when unchanged.
    void resize(uint newCapacity);
    // Any thread. Samples queued and readable.
    uint available() const;
    // Any thread. Slots free for writing.
    uint freeSpace() const;

private:
    friend struct RingProbe; // test-only access to positions, counters and the token

    uint32_t capacity; // slots, a power of two or 0
    uint32_t readPos; // consumer's free-running position; slot readPos & mask
    uint32_t writePos; // producer's free-running position
    uint32_t mask; // capacity - 1
    std::atomic<uint32_t> filled; // queued samples
    std::atomic<uint32_t> free; // free slots
    // Non-zero once a write has signalled the consumer; cleared by the read that empties.
    std::atomic<uint32_t> signalled;
    QSemaphore semaphore; // 0 or 1 wake-up token
    std::vector<Zelvaro::complex<double>> storage; // capacity slots, contiguous
    QMutex mutex; // held around the copies and the storage change of resize
};
