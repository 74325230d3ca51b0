#include "spscring.h"

#include "ringcopy.h"

SpscRing::SpscRing(uint capacity)
    : capacity(ringSlots(capacity)),
      mask(this->capacity - 1u),
      readPos(0),
      consumed(0),
      writePos(0),
      published(0),
      filled(0),
      free(this->capacity),
      storage(this->capacity),
      readerBusy(false),
      discardRequested(false),
      discardUntil(0)
{
}

SpscRing::~SpscRing() = default;

bool SpscRing::read(Zelvaro::complex<double>* dst, uint n)
{
    if (n > filled.load())
        return false;
    if (n == 0)
        return true;
    if (!dst || !acquireReadingSide())
        return false;
    // The read takes effect at the moment it loads the count with no discard pending: a reset
    // made after that point only sees samples written before it, so this read never mixes
    // samples from both sides of a reset.
    uint32_t queued;
    do {
        if (discardRequested.exchange(false))
            discardUpToTarget();
        queued = filled.load();
    } while (discardRequested.load());
    const bool ok = n <= queued;
    if (ok)
        readHeld(dst, n);
    releaseReadingSide();
    return ok;
}

bool SpscRing::write(const Zelvaro::complex<double>* src, uint n)
{
    if (n > free.load())
        return false;
    if (n == 0)
        return true;
    if (!src)
        return false;
    free.fetch_sub(n);
#ifdef VELMOR_TEST_PUBLISH_BEFORE_COPY
    filled.fetch_add(n); // deliberately wrong order, only to prove that the stress tests see it
#endif
    copyToRing(storage.data(), mask, writePos, src, n);
    writePos += n;
#ifndef VELMOR_TEST_PUBLISH_BEFORE_COPY
    filled.fetch_add(n);
#endif
    // After filled: a reset that sees these samples here finds them counted in filled.
    published.store(published.load(std::memory_order_relaxed) + n);
    return true;
}

void SpscRing::reset()
{
    // Everything published so far goes, whether the discard runs now or at the end of a read
    // under way; a later write lies beyond the mark and is kept. Concurrent resets keep the
    // furthest mark.
    const uint64_t until = published.load();
    uint64_t mark = discardUntil.load();
    while (mark < until && !discardUntil.compare_exchange_weak(mark, until)) {
    }
    discardRequested.store(true);
    runRequestedDiscard();
}

void SpscRing::resize(uint newCapacity)
{
    const uint32_t newSize = ringSlots(newCapacity);
    if (newSize == capacity)
        return;
    filled.store(0);
    free.store(0);
    storage.assign(newSize, Zelvaro::complex<double>());
    capacity = uint32_t(storage.size());
    mask = capacity - 1u;
    readPos = 0;
    writePos = 0;
    consumed = 0;
    published.store(0);
    discardUntil.store(0);
    free.store(capacity);
}

uint SpscRing::available() const
{
    return filled.load();
}

uint SpscRing::freeSpace() const
{
    return free.load();
}

bool SpscRing::acquireReadingSide()
{
    if (readerBusy.exchange(true))
        return false;
    if (discardRequested.exchange(false))
        discardUpToTarget();
    return true;
}

void SpscRing::readHeld(Zelvaro::complex<double>* dst, uint32_t n)
{
    filled.fetch_sub(n);
    copyFromRing(storage.data(), mask, readPos, dst, n);
    readPos += n;
    consumed += n;
    free.fetch_add(n);
}

void SpscRing::releaseReadingSide()
{
    readerBusy.store(false);
    runRequestedDiscard();
}

void SpscRing::discardUpToTarget()
{
    // A read under way when the reset came may already have gone past the mark.
    const uint64_t until = discardUntil.load();
    if (until <= consumed)
        return;
    // What a read of these samples does, without the copy. They are all counted in filled:
    // the producer credits filled before it advances published, and only this side takes
    // from filled.
    const uint32_t n = uint32_t(until - consumed);
    filled.fetch_sub(n);
    readPos += n;
    consumed += n;
    free.fetch_add(n);
}

void SpscRing::runRequestedDiscard()
{
    // Whoever holds the reading side when a request is pending runs it: a reset that finds
    // a read under way leaves it to that read, which checks again after letting go.
    while (discardRequested.load()) {
        if (readerBusy.exchange(true))
            return;
        if (discardRequested.exchange(false))
            discardUpToTarget();
        readerBusy.store(false);
    }
}
