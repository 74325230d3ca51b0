// The semaphore ring buffer: capacities, refusals, order across the position wrap, the
// one-token wake-up, waking a sleeping consumer, and a two-thread run through a small ring.
#include "engine/smartbuffer.h"
#include "ringprobe.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <new>
#include <random>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

using cd = Zelvaro::complex<double>;

std::vector<cd> numbered(uint64_t first, uint32_t n)
{
    std::vector<cd> v(n);
    for (uint32_t i = 0; i < n; ++i)
        v[i] = cd(double(first + i + 1), -double(first + i + 1));
    return v;
}

} // namespace

TEST(SmartBuffer, CapacityAndRefusals)
{
    const struct { uint requested, capacity; } cases[] = {
        {0, 0}, {3000000, 4194304}, {2097152, 2097152}, {5, 8}, {0x80000001u, 0},
        {0x80000000u, 0}, // what INT_MIN becomes: not 2^31 slots
    };
    for (const auto& c : cases) {
        SmartBuffer ring(c.requested);
        EXPECT_EQ(ring.freeSpace(), c.capacity) << c.requested;
        EXPECT_EQ(RingProbe::capacity(ring), c.capacity);
        SmartBuffer resized(8);
        resized.resize(c.requested);
        EXPECT_EQ(RingProbe::capacity(resized), c.capacity) << c.requested;
        EXPECT_EQ(resized.freeSpace(), c.capacity);
    }

    SmartBuffer empty(0);
    std::vector<cd> in = numbered(0, 9);
    EXPECT_FALSE(empty.write(in.data(), 1));
    empty.resize(8);
    EXPECT_EQ(empty.freeSpace(), 8u);

    // n = 0, more than free or queued, a negative count or no buffer: false, nothing moves.
    std::vector<cd> out(9, cd(-3, -3));
    const struct { bool write; uint n; } refused[] = {
        {true, 0}, {true, 9}, {true, uint(-1)}, {false, 0}, {false, 1}, {false, uint(-2)},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(r.write ? empty.write(in.data(), r.n) : empty.read(out.data(), r.n)) << r.n;
        EXPECT_EQ(empty.available(), 0u);
        EXPECT_EQ(empty.freeSpace(), 8u);
        EXPECT_EQ(RingProbe::signalled(empty), 0u);
        EXPECT_EQ(RingProbe::tokens(empty), 0);
    }
    EXPECT_FALSE(empty.write(nullptr, 1));
    EXPECT_TRUE(empty.write(in.data(), 8)); // exactly freeSpace: full
    EXPECT_FALSE(empty.write(in.data(), 1));
    EXPECT_FALSE(empty.read(nullptr, 1));
    EXPECT_FALSE(empty.read(out.data(), 9));
    EXPECT_TRUE(empty.read(out.data(), 8));
    EXPECT_EQ(out[7].re, 8.0);
    EXPECT_EQ(out[8].re, -3.0);
}

TEST(SmartBuffer, OneTokenPerSignalAndTheEmptyingReadTakesItBack)
{
    SmartBuffer ring(64);
    std::vector<cd> in = numbered(0, 10), out(10);
    ASSERT_TRUE(ring.write(in.data(), 4));
    EXPECT_EQ(RingProbe::signalled(ring), 4u);
    EXPECT_EQ(RingProbe::tokens(ring), 1);
    ASSERT_TRUE(ring.write(in.data() + 4, 6)); // already signalled: no second token
    EXPECT_EQ(RingProbe::tokens(ring), 1);
    ring.wait(); // not empty: returns at once, token left for the consumer's next sleep
    EXPECT_EQ(RingProbe::tokens(ring), 1);
    ASSERT_TRUE(ring.read(out.data(), 3));
    EXPECT_EQ(RingProbe::tokens(ring), 1);
    ASSERT_TRUE(ring.read(out.data(), 7)); // empties the ring
    EXPECT_EQ(RingProbe::signalled(ring), 0u);
    EXPECT_EQ(RingProbe::tokens(ring), 0);
    ring.wait(); // empty and unsignalled: sleeps its 10 ms, nothing taken
    EXPECT_EQ(RingProbe::tokens(ring), 0);

    ASSERT_TRUE(ring.write(in.data(), 2));
    ring.reset();
    EXPECT_EQ(ring.available(), 0u);
    EXPECT_EQ(ring.freeSpace(), 64u);
    EXPECT_EQ(RingProbe::signalled(ring), 0u);
    EXPECT_EQ(RingProbe::tokens(ring), 0);
}

TEST(SmartBuffer, OrderHoldsAcrossThePositionWrap)
{
    const uint32_t starts[] = {0, 0xffffffffu - 40, 0xffffffffu};
    for (uint32_t start : starts) {
        SmartBuffer ring(32);
        RingProbe::setPositions(ring, start);
        std::mt19937 rng(start);
        std::uniform_int_distribution<uint32_t> size(1, 32);
        uint64_t written = 0, read = 0;
        std::vector<cd> out(32);
        while (read < 3000) {
            const uint32_t w = std::min(size(rng), ring.freeSpace());
            if (w > 0) {
                std::vector<cd> in = numbered(written, w);
                ASSERT_TRUE(ring.write(in.data(), w));
                written += w;
            }
            const uint32_t r = std::min(size(rng), ring.available());
            if (r > 0) {
                ASSERT_TRUE(ring.read(out.data(), r));
                for (uint32_t i = 0; i < r; ++i, ++read)
                    ASSERT_EQ(out[i].re, double(read + 1)) << "start " << start;
            }
        }
    }
}

TEST(SmartBuffer, AWriteWakesTheSleepingConsumer)
{
    // A round counts when the consumer was already asleep in wait when the write released
    // the token: it then returns holding that token, so none is left afterwards. Rounds where
    // the write came too early or too late leave the token and are retried.
    bool woken = false;
    for (int round = 0; round < 200 && !woken; ++round) {
        SmartBuffer ring(16);
        std::atomic<bool> entering{false};
        std::thread consumer([&] {
            entering.store(true);
            ring.wait();
        });
        while (!entering.load())
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const cd s(1, 1);
        ASSERT_TRUE(ring.write(&s, 1));
        consumer.join();
        woken = RingProbe::tokens(ring) == 0;
    }
    EXPECT_TRUE(woken);
}

TEST(SmartBuffer, WaitForTooFewSamplesSleepsUntilTheNextWrite)
{
    SmartBuffer ring(64);
    std::vector<cd> in = numbered(0, 40);
    ASSERT_TRUE(ring.write(in.data(), 30));
    ring.waitFor(30); // enough queued: returns at once, signal and token stay
    EXPECT_EQ(RingProbe::signalled(ring), 30u);
    EXPECT_EQ(RingProbe::tokens(ring), 1);
    ring.waitFor(50); // too few: withdraws signal and token, then sleeps its 10 ms
    EXPECT_EQ(RingProbe::signalled(ring), 0u);
    EXPECT_EQ(RingProbe::tokens(ring), 0);
    EXPECT_EQ(ring.available(), 30u);
    ASSERT_TRUE(ring.write(in.data() + 30, 5)); // so the next write signals again
    EXPECT_EQ(RingProbe::signalled(ring), 35u);
    EXPECT_EQ(RingProbe::tokens(ring), 1);

    // A write during the sleep ends it: the consumer returns holding the write's token. Rounds
    // where the write came too early or too late leave the token and are retried.
    bool woken = false;
    for (int round = 0; round < 200 && !woken; ++round) {
        SmartBuffer held(64);
        ASSERT_TRUE(held.write(in.data(), 30));
        std::atomic<bool> entering{false};
        std::thread consumer([&] {
            held.waitFor(50); // withdraws the signal of the 30 samples
            entering.store(true);
            held.waitFor(50);
        });
        while (!entering.load())
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(held.write(in.data(), 1));
        consumer.join();
        woken = RingProbe::tokens(held) == 0;
    }
    EXPECT_TRUE(woken);
}

TEST(SmartBuffer, DestructionEndsAWaitInProgress)
{
    // The storage outlives the ring, so a wait still returning from the destroyed semaphore
    // touches no freed memory. A wait that times out lasts its full 10 ms; one ended by the
    // destructor's token returns earlier. Generous on a loaded machine: any round will do.
    bool endedEarly = false;
    for (int round = 0; round < 50 && !endedEarly; ++round) {
        std::aligned_storage_t<sizeof(SmartBuffer), alignof(SmartBuffer)> place;
        SmartBuffer* ring = new (&place) SmartBuffer(16);
        std::atomic<bool> entering{false};
        std::atomic<qint64> sleptNs{0};
        std::thread consumer([&] {
            QElapsedTimer timer;
            entering.store(true);
            timer.start();
            ring->wait();
            sleptNs.store(timer.nsecsElapsed());
        });
        while (!entering.load())
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ring->~SmartBuffer();
        consumer.join();
        endedEarly = sleptNs.load() < 9000000;
    }
    EXPECT_TRUE(endedEarly);
}

TEST(SmartBufferStress, TwoThreadsLoseOnlyRefusedBlocks)
{
    // The consumer loops as a receiver thread does: read what is there, else wait.
    SmartBuffer ring(512);
    RingProbe::setPositions(ring, 0u - 3000u);
    std::atomic<bool> done{false};
    std::atomic<uint64_t> progress{0}; // samples the consumer has taken
    std::vector<std::pair<uint64_t, uint64_t>> refused;
    uint64_t produced = 0;

    std::thread producer([&] {
        std::mt19937 rng(11);
        std::uniform_int_distribution<uint32_t> size(0, 600);
        // 300 ms and 100,000 samples through, but at most 3 s on a loaded machine.
        const auto start = std::chrono::steady_clock::now();
        auto running = [&] {
            const auto elapsed = std::chrono::steady_clock::now() - start;
            return elapsed < std::chrono::seconds(3) &&
                   (elapsed < std::chrono::milliseconds(300) || progress.load() < 100000);
        };
        uint64_t seq = 0;
        while (running()) {
            const uint32_t n = size(rng);
            std::vector<cd> block = numbered(seq, n);
            if (!ring.write(block.data(), n) && n > 0) {
                if (!refused.empty() && refused.back().second == seq)
                    refused.back().second = seq + n;
                else
                    refused.push_back({seq, seq + n});
            }
            seq += n;
            if (n % 7 == 0)
                std::this_thread::yield(); // let the ring run empty now and then
        }
        produced = seq;
        done.store(true);
    });

    std::vector<std::pair<uint64_t, uint64_t>> gaps;
    uint64_t next = 0, received = 0;
    int errors = 0;
    std::thread consumer([&] {
        std::mt19937 rng(12);
        std::uniform_int_distribution<uint32_t> size(1, 600);
        std::vector<cd> block(600);
        for (;;) {
            const bool last = done.load();
            const uint32_t n = std::min(size(rng), ring.available());
            if (n == 0) {
                if (last)
                    break;
                ring.wait();
                continue;
            }
            if (!ring.read(block.data(), n)) {
                ++errors;
                continue;
            }
            for (uint32_t i = 0; i < n; ++i) {
                const uint64_t seq = uint64_t(block[i].re) - 1;
                if (block[i].im != -block[i].re || seq < next) {
                    ++errors;
                    continue;
                }
                if (seq > next)
                    gaps.push_back({next, seq});
                next = seq + 1;
                ++received;
            }
            progress.store(received);
        }
    });
    producer.join();
    consumer.join();

    if (next < produced)
        gaps.push_back({next, produced});
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(gaps, refused);
    EXPECT_FALSE(refused.empty());
    EXPECT_GE(received, 100000u);
    EXPECT_EQ(ring.available(), 0u);
    EXPECT_EQ(ring.freeSpace(), 512u);
}

TEST(SmartBufferStress, NeverMoreThanOneWakeUpToken)
{
    // The consumer empties the ring as often as it can while the producer writes small blocks:
    // an emptying read that clears the signal races a write that signals again. A third thread
    // samples the token count throughout; the consumer checks it after every read as well.
    SmartBuffer ring(4096);
    std::atomic<bool> done{false};
    std::atomic<int> most{0};
    auto note = [&] {
        const int t = RingProbe::tokens(ring);
        int m = most.load();
        while (t > m && !most.compare_exchange_weak(m, t)) {
        }
    };

    std::thread producer([&] {
        std::mt19937 rng(31);
        std::uniform_int_distribution<uint32_t> size(1, 64);
        uint64_t seq = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < end) {
            const uint32_t n = size(rng);
            std::vector<cd> block = numbered(seq, n);
            if (ring.write(block.data(), n))
                seq += n;
            if (n % 3 == 0)
                std::this_thread::yield();
        }
        done.store(true);
    });
    uint64_t next = 0;
    int errors = 0;
    std::thread consumer([&] {
        std::vector<cd> block(4096);
        while (!done.load() || ring.available() > 0) {
            const uint32_t n = ring.available();
            if (n == 0) {
                ring.wait();
                continue;
            }
            if (!ring.read(block.data(), n))
                ++errors;
            for (uint32_t i = 0; i < n; ++i, ++next)
                errors += block[i].re == double(next + 1) ? 0 : 1;
            note();
        }
    });
    while (!done.load())
        note();
    producer.join();
    consumer.join();

    EXPECT_EQ(errors, 0);
    EXPECT_GT(next, 0u);
    EXPECT_LE(most.load(), 1);
    EXPECT_LE(RingProbe::tokens(ring), 1);
}
