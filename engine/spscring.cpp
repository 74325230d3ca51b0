#include "engine/spscring.h"

namespace {

// SpscRing has no requests of its own: the core's discard is all there is.
void noRequests(uint32_t)
{
}

} // namespace

SpscRing::SpscRing(uint capacity) : core(capacity)
{
}

SpscRing::~SpscRing() = default;

bool SpscRing::read(Zelvaro::complex<double>* dst, uint n)
{
    if (n > core.available())
        return false;
    if (n == 0)
        return true;
    if (!dst || !core.acquire(noRequests))
        return false;
    // The read takes effect when it counts the queue with no discard pending: a reset after
    // that only sees samples written before it, so the read never mixes both sides of one.
    const bool ok = n <= core.settle(noRequests, [n] { return n; });
    if (ok)
        core.take(dst, n);
    core.release(noRequests);
    return ok;
}

bool SpscRing::write(const Zelvaro::complex<double>* src, uint n)
{
    if (n == 0)
        return true;
    return src && core.write(src, n);
}

void SpscRing::reset()
{
    core.requestDiscard();
    core.runRequests(noRequests);
}

void SpscRing::resize(uint newCapacity)
{
    core.resize(newCapacity);
}

uint SpscRing::available() const
{
    return core.available();
}

uint SpscRing::freeSpace() const
{
    return core.freeSpace();
}
