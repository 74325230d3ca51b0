// A fixed-capacity single-producer single-consumer queue of audio samples between the
// channel's sink (the process thread) and the thread that writes the WAV file, so the sink
// neither allocates nor waits on the disk.
#pragma once

#include "blocks/complex.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

class AudioQueue
{
public:
    using Sample = Zelvaro::complex<double>;

    // Room for at least capacity samples (rounded up to a power of two). Construction only.
    explicit AudioQueue(int64_t capacity)
    {
        int64_t size = 1;
        while (size < capacity)
            size *= 2;
        buffer.resize(size_t(size));
        mask = size - 1;
    }

    // Producer thread only. Appends all count samples, or none when they do not fit; false
    // then, and the caller counts the block as dropped.
    bool push(const Sample* samples, int64_t count)
    {
        if (count <= 0)
            return true;
        const int64_t w = writeIndex.load(std::memory_order_relaxed);
        const int64_t r = readIndex.load(std::memory_order_acquire);
        if (count > int64_t(buffer.size()) - (w - r))
            return false;
        for (int64_t i = 0; i < count; ++i)
            buffer[size_t((w + i) & mask)] = samples[i];
        // Publishes the samples; pairs with the acquire load in pop.
        writeIndex.store(w + count, std::memory_order_release);
        return true;
    }

    // Consumer thread only. Moves up to max samples into out; returns how many.
    int64_t pop(Sample* out, int64_t max)
    {
        const int64_t r = readIndex.load(std::memory_order_relaxed);
        const int64_t w = writeIndex.load(std::memory_order_acquire);
        const int64_t n = std::min(max, w - r);
        for (int64_t i = 0; i < n; ++i)
            out[i] = buffer[size_t((r + i) & mask)];
        // Frees the slots; pairs with the acquire load in push.
        readIndex.store(r + n, std::memory_order_release);
        return std::max<int64_t>(0, n);
    }

    // Samples pushed so far (any thread).
    int64_t pushed() const { return writeIndex.load(std::memory_order_acquire); }

private:
    std::vector<Sample> buffer;
    int64_t mask = 0;
    alignas(64) std::atomic<int64_t> writeIndex{0};
    alignas(64) std::atomic<int64_t> readIndex{0};
};
