#include "spscring.h"

#include "blocks/fastmath.h"
#include "ringcopy.h"

SpscRing::SpscRing(uint capacity)
    : capacity(nextPowerOfTwo(capacity)),
      readPos(0),
      writePos(0),
      mask(this->capacity - 1u),
      filled(0),
      free(this->capacity),
      storage(this->capacity),
      readerBusy(false),
      discardRequested(false)
{
}

SpscRing::~SpscRing() = default;

bool SpscRing::read(Zelvaro::complex<double>* dst, uint n)
{
    if (n > filled.load())
        return false;
    if (n == 0)
        return true;
    if (!dst || readerBusy.exchange(true))
        return false;
    if (discardRequested.exchange(false))
        discardQueued();
    const bool ok = n <= filled.load();
    if (ok) {
        filled.fetch_sub(n);
        copyFromRing(storage.data(), mask, readPos, dst, n);
        readPos += n;
        free.fetch_add(n);
    }
    readerBusy.store(false);
    runRequestedDiscard();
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
    return true;
}

void SpscRing::reset()
{
    discardRequested.store(true);
    runRequestedDiscard();
}

void SpscRing::resize(uint newCapacity)
{
    const uint32_t newSize = nextPowerOfTwo(newCapacity);
    if (newSize == capacity)
        return;
    filled.store(0);
    free.store(0);
    storage.assign(newSize, Zelvaro::complex<double>());
    capacity = uint32_t(storage.size());
    mask = capacity - 1u;
    readPos = 0;
    writePos = 0;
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

void SpscRing::discardQueued()
{
    // Exactly what a read of everything queued does, without the copy: the producer only
    // ever adds to filled, so the subtraction cannot go below zero.
    const uint32_t n = filled.load();
    filled.fetch_sub(n);
    readPos += n;
    free.fetch_add(n);
}

void SpscRing::runRequestedDiscard()
{
    // Whoever holds the reading side when a request is pending runs it: a reset that finds
    // the consumer inside read leaves it to that read, which checks again after letting go.
    while (discardRequested.load()) {
        if (readerBusy.exchange(true))
            return;
        if (discardRequested.exchange(false))
            discardQueued();
        readerBusy.store(false);
    }
}
