#include "engine/smartbuffer.h"

#include "engine/ringcopy.h"

#include <QMutexLocker>

SmartBuffer::SmartBuffer(uint capacity)
    : capacity(ringSlots(capacity)),
      readPos(0),
      writePos(0),
      mask(this->capacity - 1u),
      filled(0),
      free(this->capacity),
      signalled(0),
      semaphore(0),
      storage(this->capacity)
{
}

SmartBuffer::~SmartBuffer()
{
    // A consumer still sleeping takes a token that is already there just as well.
    if (semaphore.available() == 0)
        semaphore.release(1);
}

bool SmartBuffer::read(Zelvaro::complex<double>* dst, uint n)
{
    if (n == 0 || n > filled.load() || !dst)
        return false;
    filled.fetch_sub(n);
    if (filled.load() == 0) {
        // Emptied: clear the signal and take back the last write's token if wait left it.
        signalled.exchange(filled.load());
        if (signalled.load() == 0)
            semaphore.tryAcquire(1, 1);
    }
    {
        QMutexLocker lock(&mutex);
        copyFromRing(storage.data(), mask, readPos, dst, n);
        readPos += n;
    }
    free.fetch_add(n);
    return true;
}

bool SmartBuffer::write(const Zelvaro::complex<double>* src, uint n)
{
    if (n == 0 || n > free.load() || !src)
        return false;
    free.fetch_sub(n);
    {
        QMutexLocker lock(&mutex);
        copyToRing(storage.data(), mask, writePos, src, n);
        writePos += n;
    }
    filled.fetch_add(n);
    // Only the write that moves the signal from 0 releases, and only into an empty semaphore:
    // the emptying read clears the signal before it takes the earlier token back, so a write in
    // between would otherwise add a second one. This thread is the only one that releases while
    // the consumer runs, so the count can only have fallen since the test: it stays 0 or 1.
    if (signalled.exchange(filled.load()) == 0 && semaphore.available() == 0)
        semaphore.release(1);
    return true;
}

void SmartBuffer::wait()
{
    if (filled.load() == 0 && signalled.load() == 0)
        semaphore.tryAcquire(1, 10);
}

void SmartBuffer::waitFor(uint minimum)
{
    if (filled.load() >= minimum)
        return;
    if (signalled.load() != 0) {
        // The queued samples were signalled already, so further writes would release nothing:
        // withdraw the signal, with the token a sleep did not use. A write in between is seen
        // by the test that follows; any later one releases a token.
        semaphore.tryAcquire(1);
        signalled.store(0);
        if (filled.load() >= minimum)
            return;
    }
    semaphore.tryAcquire(1, 10);
}

void SmartBuffer::reset()
{
    filled.store(0);
    free.store(0);
    signalled.exchange(filled.load());
    semaphore.tryAcquire(1, 1);
    readPos = 0;
    writePos = 0;
    free.store(capacity);
}

void SmartBuffer::resize(uint newCapacity)
{
    const uint32_t newSize = ringSlots(newCapacity);
    if (newSize == capacity)
        return;
    filled.store(0);
    free.store(0);
    {
        QMutexLocker lock(&mutex);
        storage.assign(newSize, Zelvaro::complex<double>());
    }
    signalled.exchange(filled.load());
    semaphore.tryAcquire(1, 1);
    readPos = 0;
    writePos = 0;
    capacity = newSize;
    mask = capacity - 1u;
    free.store(capacity);
}

uint SmartBuffer::available() const
{
    return filled.load();
}

uint SmartBuffer::freeSpace() const
{
    return free.load();
}
