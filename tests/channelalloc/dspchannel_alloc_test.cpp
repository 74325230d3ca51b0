// process and transmit allocate nothing once a channel runs. A test-only replacement of the
// global operator new and delete forwards to malloc and free (so the sanitizers still see every
// allocation) and counts the allocations made while it is armed. In its own executable, so the
// replacement touches no other test.
#include "engine/dspchannel.h"
#include "plugin/host/channelsinkabstract.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

// Both are constant-initialised, so the replaced operators can use them for allocations made
// before main. They are atomic because any thread may allocate.
std::atomic<bool> armed{false};
std::atomic<long> allocations{0};

// Counts the request even if malloc then fails. A size of 0 becomes 1, since malloc(0) may return
// null while operator new must not. Relaxed order is enough, as the counter guards no other data.
void* allocate(std::size_t size)
{
    if (armed.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}

void* allocateAligned(std::size_t size, std::size_t alignment)
{
    if (armed.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    void* p = nullptr;
    // posix_memalign rejects alignments smaller than a pointer, so a request for 4 is raised to 8
    // on a 64-bit platform.
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    return posix_memalign(&p, alignment, size ? size : 1) == 0 ? p : nullptr;
}

// Gives the throwing forms of new their std::bad_alloc; the nothrow forms skip it and return the
// null pointer.
void* orThrow(void* p)
{
    if (!p)
        throw std::bad_alloc();
    return p;
}

} // namespace

// All the forms are replaced together, so none bypasses the counter and memory always goes back to
// the allocator it came from.
void* operator new(std::size_t size) { return orThrow(allocate(size)); }
void* operator new[](std::size_t size) { return orThrow(allocate(size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a)
{
    return orThrow(allocateAligned(size, std::size_t(a)));
}
void* operator new[](std::size_t size, std::align_val_t a)
{
    return orThrow(allocateAligned(size, std::size_t(a)));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, std::size_t(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, std::size_t(a));
}
// One free serves every form, because memory from posix_memalign is released the same way as
// memory from malloc. Releases are not counted.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace {

using cd = Zelvaro::complex<double>;

// Takes the audio without copying anything.
class CountingSink : public ChannelSinkAbstract
{
public:
    void writeAudio(Zelvaro::complex<double>*, int count) override
    {
        // Runs while the counter is armed, so it must not allocate itself; it would be charged to
        // the channel.
        ++blocks;
        samples += count;
    }
    void setSmeter(Real) override {}

    long blocks = 0;
    long samples = 0;
};

TEST(DspChannelAllocation, ProcessAndTransmitAllocateNothing)
{
    // The hook counts: a vector made while armed is one allocation.
    armed = true;
    { std::vector<int> probe(10); }
    // Disarmed before the assertion, which may allocate by itself. The exchange then reads the
    // count and resets it for the real measurement.
    armed = false;
    ASSERT_EQ(allocations.exchange(0), 1);

    DspChannel channel;
    channel.setSrcSampleRate(192000.0);
    channel.setDstSampleRate(48000.0);
    channel.setFrequency(20000.0);
    channel.setAutoNotch(true);
    SmartBufferEvent txBuffer(131072);
    channel.setTxBuffer(&txBuffer);
    CountingSink sink;
    channel.start(&sink);

    // All the storage used in the loop is made here, before the counter is armed.
    std::vector<cd> iq(4096), audio(960), drained(960);
    for (size_t i = 0; i < iq.size(); ++i)
        iq[i] = cd(0.1 * std::cos(0.7 * double(i)), 0.1 * std::sin(0.7 * double(i)));
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = cd(0.5 * std::sin(0.13 * double(i)), 0.0);

    long blocks = 0;
    for (int mode = 0; mode < 8; ++mode) {
        // Changing the mode happens while disarmed, so only the running channel is measured. Eight
        // modes of 13 passes give 104 blocks.
        channel.setMode(mode);
        armed = true;
        for (int k = 0; k < 13; ++k) {
            // 4,096 inputs make a single block per process call, which the comparison with
            // sink.blocks relies on.
            channel.inputBuffer()->write(iq.data(), uint(iq.size()));
            channel.process();
            channel.transmit(audio.data(), int(audio.size()));
            txBuffer.read(drained.data(), uint(drained.size()));
            ++blocks;
        }
        armed = false;
    }
    EXPECT_GE(blocks, 100);
    // Shows that audio really reached the sink on every pass; a channel that did nothing would
    // also allocate nothing.
    EXPECT_EQ(sink.blocks, blocks);
    EXPECT_EQ(allocations.load(), 0);
}

} // namespace
