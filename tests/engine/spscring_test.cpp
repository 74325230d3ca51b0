// The lock-free channel ring: refusals, capacities, order across the storage end and the
// position wrap, and emptying.
#include "engine/spscring.h"
#include "ringprobe.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using cd = Zelvaro::complex<double>;

std::vector<cd> numbered(uint32_t first, uint32_t n)
{
    std::vector<cd> v(n);
    for (uint32_t i = 0; i < n; ++i)
        v[i] = cd(first + i, -double(first + i));
    return v;
}

} // namespace

TEST(SpscRing, CapacityIsAPowerOfTwoAndRefusalsChangeNothing)
{
    const struct { uint requested, capacity; } cases[] = {
        {0, 0}, {1, 1}, {3, 4}, {2097152, 2097152}, {3000000, 4194304}, {0xffffffffu, 0},
        {0x80000000u, 0}, // what INT_MIN becomes: not 2^31 slots
    };
    for (const auto& c : cases) {
        SpscRing ring(c.requested);
        EXPECT_EQ(ring.freeSpace(), c.capacity) << c.requested;
        EXPECT_EQ(ring.available(), 0u);
        SpscRing resized(8);
        resized.resize(c.requested);
        EXPECT_EQ(RingProbe::capacity(resized), c.capacity) << c.requested;
        EXPECT_EQ(resized.freeSpace(), c.capacity);
    }

    // The channel's way: no slots, then resize.
    SpscRing ring;
    const cd one(1, 1);
    EXPECT_FALSE(ring.write(&one, 1));
    ring.resize(2097152);
    EXPECT_EQ(ring.freeSpace(), 2097152u);
    std::vector<cd> big = numbered(0, 2097152);
    EXPECT_TRUE(ring.write(big.data(), 2097152));
    EXPECT_FALSE(ring.write(&one, 1));
    EXPECT_EQ(ring.available(), 2097152u);
    EXPECT_EQ(ring.freeSpace(), 0u);

    // n = 0 is a successful no-op; more than queued, a negative count or no buffer are
    // refused and leave the ring and the destination alone.
    SpscRing small(8);
    std::vector<cd> in = numbered(10, 5);
    ASSERT_TRUE(small.write(in.data(), 5));
    std::vector<cd> out(8, cd(-7, -7));
    const struct { uint n; bool ok; } reads[] = {{0, true}, {6, false}, {uint(-1), false}};
    for (const auto& r : reads) {
        EXPECT_EQ(small.read(out.data(), r.n), r.ok) << r.n;
        EXPECT_EQ(small.available(), 5u);
        EXPECT_EQ(out[0].re, -7.0);
    }
    EXPECT_FALSE(small.read(nullptr, 1));
    EXPECT_TRUE(small.write(in.data(), 0));
    EXPECT_FALSE(small.write(in.data(), 4));
    EXPECT_FALSE(small.write(in.data(), uint(-3)));
    EXPECT_FALSE(small.write(nullptr, 1));
    EXPECT_EQ(small.available(), 5u);
    EXPECT_EQ(small.freeSpace(), 3u);
    ASSERT_TRUE(small.read(out.data(), 5));
    EXPECT_EQ(out[4].re, 14.0);
    EXPECT_EQ(out[5].re, -7.0); // nothing beyond n
}

TEST(SpscRing, OrderHoldsAcrossTheStorageEndAndThePositionWrap)
{
    // Random block sizes through a 16-slot ring, starting at several positions, among them
    // just below the wrap; the stream must come out whole and in order.
    const uint64_t top = ~uint64_t(0);
    const uint64_t starts[] = {0, 13, top - 20, top - 15, top};
    for (uint64_t start : starts) {
        SpscRing ring(16);
        RingProbe::setPositions(ring, start);
        std::mt19937 rng(start);
        std::uniform_int_distribution<uint32_t> size(0, 16);
        uint32_t written = 0, read = 0;
        std::vector<cd> out(16);
        while (read < 2000) {
            const uint32_t w = std::min(size(rng), ring.freeSpace());
            std::vector<cd> in = numbered(written, w);
            ASSERT_TRUE(ring.write(in.data(), w));
            written += w;
            const uint32_t r = std::min(size(rng), ring.available());
            ASSERT_TRUE(ring.read(out.data(), r));
            for (uint32_t i = 0; i < r; ++i, ++read)
                ASSERT_EQ(out[i].re, double(read)) << "start " << start;
            EXPECT_EQ(ring.available() + ring.freeSpace(), 16u);
        }
        EXPECT_NE(RingProbe::readPos(ring), start);
    }
}

TEST(SpscRing, ResetEmptiesAndLaterSamplesComeThrough)
{
    SpscRing ring(8);
    RingProbe::setPositions(ring, ~uint64_t(0) - 3);
    std::vector<cd> old = numbered(100, 8);
    ASSERT_TRUE(ring.write(old.data(), 8));
    std::vector<cd> out(8);
    ASSERT_TRUE(ring.read(out.data(), 3));

    ring.reset();
    EXPECT_EQ(ring.available(), 0u);
    EXPECT_EQ(ring.freeSpace(), 8u);
    EXPECT_FALSE(ring.read(out.data(), 1));

    std::vector<cd> fresh = numbered(500, 8);
    ASSERT_TRUE(ring.write(fresh.data(), 8));
    ASSERT_TRUE(ring.read(out.data(), 8));
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(out[i].re, 500.0 + i);

    ring.reset(); // on an empty ring: nothing to discard
    EXPECT_EQ(ring.freeSpace(), 8u);
    EXPECT_TRUE(RingProbe::idle(ring));
}

// A reset that comes while a read is under way, also from the consumer's own thread: the read
// finishes the discard, which takes exactly what was written before the reset.
TEST(SpscRing, ResetDuringAReadDiscardsOnlyWhatCameBeforeIt)
{
    SpscRing ring(16);
    RingProbe::setPositions(ring, ~uint64_t(0) - 7);
    std::vector<cd> out(16);
    std::vector<cd> old = numbered(100, 10);
    ASSERT_TRUE(ring.write(old.data(), 10));

    // The read under way has taken 4 samples when the reset comes; the reset returns at once
    // and a block written afterwards must survive the discard that read runs at its end.
    ASSERT_TRUE(RingProbe::beginRead(ring));
    RingProbe::readHeld(ring, out.data(), 4);
    ring.reset();
    EXPECT_EQ(ring.available(), 6u); // not yet discarded: the read holds the reading side
    std::vector<cd> fresh = numbered(500, 5);
    ASSERT_TRUE(ring.write(fresh.data(), 5));
    RingProbe::endRead(ring);
    EXPECT_EQ(ring.available(), 5u);
    EXPECT_EQ(ring.freeSpace(), 11u);
    ASSERT_TRUE(ring.read(out.data(), 5));
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(out[i].re, 500.0 + i);

    // Two resets during one read, with a write between them, and a last block written after
    // both: only that block is left.
    ASSERT_TRUE(ring.write(old.data(), 10));
    ASSERT_TRUE(RingProbe::beginRead(ring));
    RingProbe::readHeld(ring, out.data(), 6);
    ring.reset();
    fresh = numbered(600, 3);
    ASSERT_TRUE(ring.write(fresh.data(), 3));
    ring.reset();
    fresh = numbered(700, 4);
    ASSERT_TRUE(ring.write(fresh.data(), 4));
    RingProbe::endRead(ring);
    EXPECT_EQ(ring.available(), 4u);
    ASSERT_TRUE(ring.read(out.data(), 4));
    EXPECT_EQ(out[0].re, 700.0);
    EXPECT_EQ(out[3].re, 703.0);
    EXPECT_TRUE(RingProbe::idle(ring));
    EXPECT_EQ(ring.freeSpace(), 16u);

    // A read that comes while another thread's reset holds the reading side is refused and
    // takes nothing; the next read gets the samples.
    ASSERT_TRUE(ring.write(fresh.data(), 4));
    ASSERT_TRUE(RingProbe::beginRead(ring));
    EXPECT_FALSE(ring.read(out.data(), 4));
    RingProbe::endRead(ring);
    EXPECT_EQ(ring.available(), 4u);
    EXPECT_TRUE(ring.read(out.data(), 4));
}
