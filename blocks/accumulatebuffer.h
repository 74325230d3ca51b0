// Keeps the latest samples of one receiver for its spectrum analyser.
//
// A mutex-guarded ring of `capacity` slots (a power of two, at least 64). The slot at writePos
// always holds the oldest sample, so a read of the whole capacity returns the last `capacity`
// samples written since the last clear, oldest first, with zeros for slots not yet written.
// Threads: the engine thread writes, the spectrum thread reads, the control thread clears and
// resizes; every operation is safe from any thread. Never copied.
#pragma once

#include "blocks/fastmath.h"
#include "blocks/log.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <memory>

template <typename T>
class AccumulateBuffer
{
public:
    // n below 64 (zero and negative included) gives 64 slots; others the next power of two.
    explicit AccumulateBuffer(int n)
        : capacity_(sizeForCount(n)),
          mask(capacity_ - 1),
          writePos(0),
          readPos(0)
    {
        storage.reset(new T[capacity_]());
    }

    AccumulateBuffer(const AccumulateBuffer&) = delete;
    AccumulateBuffer& operator=(const AccumulateBuffer&) = delete;

    // Number of slots. Any thread.
    int capacity()
    {
        QMutexLocker lock(&mutex);
        return capacity_;
    }

    // Appends n samples, oldest first, overwriting the oldest slots. n <= 0 is ignored; n above
    // the capacity is refused with a warning and leaves the ring unchanged. Any thread.
    void write(const T* src, int n)
    {
        if (n <= 0)
            return;
        if (n > capacity()) {
            LOG_WARNING << "Input buffer is more than allowed.";
            return;
        }
        QMutexLocker lock(&mutex);
        for (int i = 0; i < n; ++i) {
            storage[writePos & mask] = src[i];
            ++writePos;
        }
        writePos &= mask;
    }

    // Copies the n oldest slots to dst, oldest first, without consuming anything. n <= 0 is
    // ignored; n above the capacity is refused with a warning and dst stays untouched.
    void read(T* dst, int n)
    {
        if (n <= 0)
            return;
        if (n > capacity()) {
            LOG_WARNING << "Input buffer is more than allowed.";
            return;
        }
        QMutexLocker lock(&mutex);
        readPos = writePos;
        for (int i = 0; i < n; ++i) {
            dst[i] = storage[readPos & mask];
            ++readPos;
        }
    }

    // Zeroes every slot and starts writing at slot 0 again.
    void clear()
    {
        QMutexLocker lock(&mutex);
        std::fill(storage.get(), storage.get() + capacity_, T());
        writePos = 0;
        readPos = 0;
    }

    // Gives the ring new zeroed storage when n differs from the capacity; the caller clears
    // right after.
    void resize(int n)
    {
        QMutexLocker lock(&mutex);
        if (n == capacity_)
            return;
        capacity_ = sizeForCount(n);
        mask = capacity_ - 1;
        writePos = 0;
        readPos = 0;
        storage.reset(new T[capacity_]());
    }

private:
    // Counts beyond 2^30 would wrap; they are capped at the largest int power of two.
    static int sizeForCount(int n)
    {
        const int wanted = std::max(64, n);
        if (wanted > (1 << 30))
            return 1 << 30;
        return static_cast<int>(nextPowerOfTwo(static_cast<uint32_t>(wanted)));
    }

    QMutex mutex;
    std::unique_ptr<T[]> storage;
    int capacity_;
    int mask;
    int writePos;
    int readPos;
};
