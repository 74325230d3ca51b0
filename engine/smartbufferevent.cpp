#include "engine/smartbufferevent.h"

#include "blocks/log.h"

#include <algorithm>
#include <limits>

SmartBufferEvent::SmartBufferEvent(int capacity)
    : QObject(nullptr),
      core(uint32_t(capacity)), // a negative count asks for more than 2^31 - 1: no slots
      threshold(0),
      upperLevel(1),
      prefilling(true)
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
    const auto requests = [this](uint32_t bits) { apply(bits); };
    if (!core.acquire(requests)) {
        // A reset or threshold change holds the reading side for a moment: this read is
        // concurrent with it and gets what a pre-filling ring gives.
        std::fill(dst, dst + n, Zelvaro::complex<double>());
        return;
    }
    readHeld(dst, n);
    core.release(requests);
}

void SmartBufferEvent::readHeld(Zelvaro::complex<double>* dst, uint32_t n)
{
    // The read takes effect when it counts the queue with no request pending: a reset after
    // that only sees samples written before it, which this read may still take; one before it
    // is carried out first, so the read never delivers a sample written after a reset and then
    // lets that reset's pre-fill hold back the rest. The count is exact where a rule needs it:
    // up to threshold + 1 while pre-filling, up to n otherwise.
    const uint32_t queued = core.settle([this](uint32_t bits) { apply(bits); }, [this, n] {
        return prefilling ? std::max(n, threshold.load(std::memory_order_relaxed) + 1u) : n;
    });
    // The only place pre-filling ends: the queue only grows until this side takes from it, so
    // the test cannot be outdated by a reset or an underrun.
    if (prefilling && queued > threshold.load(std::memory_order_relaxed))
        prefilling = false;
    if (prefilling) {
        std::fill(dst, dst + n, Zelvaro::complex<double>());
        return;
    }
    if (n > queued) {
        prefilling = true;
        core.skip(queued);
        std::fill(dst, dst + n, Zelvaro::complex<double>());
        return;
    }
    core.take(dst, n);
    if (core.readable(1) == 0) // ran dry exactly: pre-fill again
        prefilling = true;
}

void SmartBufferEvent::write(const Zelvaro::complex<double>* src, uint n)
{
    if (n != 0 && src)
        core.write(src, n);
}

void SmartBufferEvent::setThreshold(uint n)
{
    const uint16_t distance = uint16_t(upperLevel.load(std::memory_order_relaxed)
                                       - threshold.load(std::memory_order_relaxed));
    const uint32_t level = std::min(core.capacity(), uint32_t(n));
    threshold.store(level, std::memory_order_relaxed);
    upperLevel.store(std::min(core.capacity(), level + distance), std::memory_order_relaxed);
    core.request(ThresholdChanged);
    core.runRequests([this](uint32_t bits) { apply(bits); });
}

void SmartBufferEvent::setUpperLevel(uint n)
{
    // In 64 bits, so that a huge n cannot wrap round to a small level.
    const uint64_t level = uint64_t(threshold.load(std::memory_order_relaxed)) + n;
    upperLevel.store(uint32_t(std::min<uint64_t>(core.capacity(), level)),
                     std::memory_order_relaxed);
}

void SmartBufferEvent::reset()
{
    // An earlier threshold change no longer decides the state: pre-filling starts over.
    core.requestDiscard(ThresholdChanged);
    core.runRequests([this](uint32_t bits) { apply(bits); });
}

void SmartBufferEvent::apply(uint32_t requests)
{
    if (requests & SpscRingCore::Discard)
        prefilling = true;
    // Judged from the queue now, which only this side lowers; a reset made after the
    // threshold change has withdrawn the request.
    if (requests & ThresholdChanged) {
        const uint32_t level = threshold.load(std::memory_order_relaxed);
        prefilling = core.readable(level) < level;
    }
}
