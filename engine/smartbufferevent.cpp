#include "smartbufferevent.h"

#include "blocks/fastmath.h"
#include "blocks/log.h"
#include "ringcopy.h"

#include <algorithm>
#include <limits>

SmartBufferEvent::SmartBufferEvent(int capacity)
    : QObject(nullptr),
      capacity(nextPowerOfTwo(uint32_t(capacity))),
      readPos(0),
      writePos(0),
      mask(this->capacity - 1u),
      threshold(0),
      upperLevel(1),
      prefilling(true),
      count(0),
      free(this->capacity),
      storage(this->capacity),
      readerBusy(false),
      discardRequested(false)
{
}

SmartBufferEvent::~SmartBufferEvent() = default;

void SmartBufferEvent::read(Zelvaro::complex<double>* dst, uint n)
{
    if (n == 0 || !dst)
        return;
    if (n > uint32_t(std::numeric_limits<int>::max())) {
        LOG_WARNING << " Incorrect input parameters";
        return;
    }
    if (readerBusy.exchange(true)) {
        // A reset holds the reading side: the ring is being emptied, so this read comes
        // after it and gets what a pre-filling ring gives.
        std::fill(dst, dst + n, Zelvaro::complex<double>());
        return;
    }
    readHeld(dst, n);
    readerBusy.store(false);
    runRequestedDiscard();
}

void SmartBufferEvent::readHeld(Zelvaro::complex<double>* dst, uint32_t n)
{
    if (discardRequested.exchange(false))
        discardQueued();
    // A write that raced with a discard or with setThreshold may have left the ring
    // pre-filling although more than threshold samples are queued; it delivers again here.
    if (prefilling.load() && count.load() > threshold.load())
        prefilling.exchange(false);
    if (prefilling.load()) {
        std::fill(dst, dst + n, Zelvaro::complex<double>());
        return;
    }
    if (n > count.load()) {
        discardQueued();
        std::fill(dst, dst + n, Zelvaro::complex<double>());
        return;
    }
    if (count.fetch_sub(n) == n)
        prefilling.exchange(true);
    copyFromRing(storage.data(), mask, readPos, dst, n);
    readPos += n;
    free.fetch_add(n);
}

void SmartBufferEvent::write(const Zelvaro::complex<double>* src, uint n)
{
    if (n == 0 || n > free.load() || !src)
        return;
    free.fetch_sub(n);
#ifdef VELMOR_TEST_PUBLISH_BEFORE_COPY
    count.fetch_add(n); // deliberately wrong order, only to prove that the stress tests see it
#endif
    copyToRing(storage.data(), mask, writePos, src, n);
    writePos += n;
#ifndef VELMOR_TEST_PUBLISH_BEFORE_COPY
    count.fetch_add(n);
#endif
    if (prefilling.load() && count.load() > threshold.load())
        prefilling.exchange(false);
}

void SmartBufferEvent::setThreshold(uint n)
{
    const uint16_t distance = uint16_t(upperLevel.load() - threshold.load());
    const uint32_t level = std::min(capacity, uint32_t(n));
    threshold.store(level);
    upperLevel.store(std::min(capacity, level + distance));
    prefilling.exchange(count.load() < level);
}

void SmartBufferEvent::setUpperLevel(uint n)
{
    // In 64 bits, so that a huge n cannot wrap round to a small level.
    const uint64_t level = uint64_t(threshold.load()) + n;
    upperLevel.store(uint32_t(std::min<uint64_t>(capacity, level)));
}

void SmartBufferEvent::reset()
{
    discardRequested.store(true);
    runRequestedDiscard();
}

void SmartBufferEvent::discardQueued()
{
    // Pre-filling first: a write that lands during the discard then finds it set and ends
    // it again only if it brings the ring above threshold afterwards.
    prefilling.exchange(true);
    const uint32_t n = count.load();
    count.fetch_sub(n);
    readPos += n;
    free.fetch_add(n);
}

void SmartBufferEvent::runRequestedDiscard()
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
