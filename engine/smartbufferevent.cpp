#include "smartbufferevent.h"

#include "blocks/log.h"
#include "ringcopy.h"

#include <algorithm>
#include <limits>

SmartBufferEvent::SmartBufferEvent(int capacity)
    : QObject(nullptr),
      capacity(ringSlots(uint32_t(capacity))),
      mask(this->capacity - 1u),
      readPos(0),
      consumed(0),
      writePos(0),
      published(0),
      threshold(0),
      upperLevel(1),
      prefilling(true),
      count(0),
      free(this->capacity),
      storage(this->capacity),
      readerBusy(false),
      discardRequested(false),
      discardUntil(0),
      thresholdChanged(false)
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
    if (!acquireReadingSide()) {
        // A reset or threshold change holds the reading side for a moment: this read is
        // concurrent with it and gets what a pre-filling ring gives.
        std::fill(dst, dst + n, Zelvaro::complex<double>());
        return;
    }
    readHeld(dst, n);
    releaseReadingSide();
}

void SmartBufferEvent::readHeld(Zelvaro::complex<double>* dst, uint32_t n)
{
    // The read takes effect at the moment it loads the count with no request pending: a
    // reset made after that point only sees samples written before it, which this read may
    // still take; one made before it is carried out first, so the read never delivers a
    // sample written after a reset and then lets that reset's pre-fill hold back the rest.
    uint32_t queued;
    do {
        runRequestsHeld();
        queued = count.load();
    } while (discardRequested.load() || thresholdChanged.load());
    // The only place pre-filling ends: count only grows until this side takes from it, so
    // the test cannot be outdated by a reset or an underrun.
    if (prefilling.load() && queued > threshold.load())
        prefilling.exchange(false);
    if (prefilling.load()) {
        std::fill(dst, dst + n, Zelvaro::complex<double>());
        return;
    }
    if (n > queued) {
        prefilling.exchange(true);
        skip(queued);
        std::fill(dst, dst + n, Zelvaro::complex<double>());
        return;
    }
    if (count.fetch_sub(n) == n)
        prefilling.exchange(true);
    copyFromRing(storage.data(), mask, readPos, dst, n);
    readPos += n;
    consumed += n;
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
    // After count: a reset that sees these samples here finds them counted in count.
    published.store(published.load(std::memory_order_relaxed) + n);
}

void SmartBufferEvent::setThreshold(uint n)
{
    const uint16_t distance = uint16_t(upperLevel.load() - threshold.load());
    const uint32_t level = std::min(capacity, uint32_t(n));
    threshold.store(level);
    upperLevel.store(std::min(capacity, level + distance));
    thresholdChanged.store(true);
    runRequests();
}

void SmartBufferEvent::setUpperLevel(uint n)
{
    // In 64 bits, so that a huge n cannot wrap round to a small level.
    const uint64_t level = uint64_t(threshold.load()) + n;
    upperLevel.store(uint32_t(std::min<uint64_t>(capacity, level)));
}

void SmartBufferEvent::reset()
{
    // Everything published so far goes, whether the discard runs now or at the end of a read
    // under way; a later write lies beyond the mark and is kept. Concurrent resets keep the
    // furthest mark. An earlier threshold change no longer decides the state: pre-filling
    // starts over.
    const uint64_t until = published.load();
    uint64_t mark = discardUntil.load();
    while (mark < until && !discardUntil.compare_exchange_weak(mark, until)) {
    }
    thresholdChanged.store(false);
    discardRequested.store(true);
    runRequests();
}

bool SmartBufferEvent::acquireReadingSide()
{
    if (readerBusy.exchange(true))
        return false;
    runRequestsHeld();
    return true;
}

void SmartBufferEvent::releaseReadingSide()
{
    readerBusy.store(false);
    runRequests();
}

void SmartBufferEvent::runRequestsHeld()
{
    if (discardRequested.exchange(false)) {
        prefilling.exchange(true);
        // A read under way when the reset came may already have gone past the mark.
        const uint64_t until = discardUntil.load();
        if (until > consumed)
            skip(uint32_t(until - consumed));
    }
    // Judged from the count now, which only this side lowers; a reset made after the
    // threshold change has withdrawn the request.
    if (thresholdChanged.exchange(false))
        prefilling.exchange(count.load() < threshold.load());
}

void SmartBufferEvent::skip(uint32_t n)
{
    // What a read of n samples does, without the copy. n never exceeds count: the producer
    // credits count before it advances published, and only this side takes from count.
    count.fetch_sub(n);
    readPos += n;
    consumed += n;
    free.fetch_add(n);
}

void SmartBufferEvent::runRequests()
{
    // Whoever holds the reading side when a request is pending carries it out: a request
    // that finds a read under way is left to that read, which checks again after letting go.
    while (discardRequested.load() || thresholdChanged.load()) {
        if (readerBusy.exchange(true))
            return;
        runRequestsHeld();
        readerBusy.store(false);
    }
}
