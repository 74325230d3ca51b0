// The pre-filled event ring: capacities, pre-fill and underrun rules, the threshold and upper
// level arithmetic, refusals, emptying and its signal.
#include "engine/smartbufferevent.h"
#include "ringprobe.h"
#include "support/messagelog.h"

#include <QMetaMethod>

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using cd = Zelvaro::complex<double>;

// Samples numbered first, first + 1, ...; sample k is (k + 1, -(k + 1)), never zero.
std::vector<cd> numbered(uint32_t first, uint32_t n)
{
    std::vector<cd> v(n);
    for (uint32_t i = 0; i < n; ++i)
        v[i] = cd(first + i + 1.0, -(first + i + 1.0));
    return v;
}

// Reads n samples and tells whether they were the numbered samples from first on (true),
// all zeros (false); anything else fails the test.
bool readsNumbered(SmartBufferEvent& ring, uint32_t n, uint32_t first)
{
    std::vector<cd> out(n, cd(-1, -1));
    ring.read(out.data(), n);
    if (out[0].re == 0.0 && out[0].im == 0.0) {
        for (const cd& s : out)
            EXPECT_TRUE(s.re == 0.0 && s.im == 0.0);
        return false;
    }
    for (uint32_t i = 0; i < n; ++i)
        EXPECT_EQ(out[i].re, first + i + 1.0);
    return true;
}

// A transmit buffer as the engine sets it up at 48,000 Hz.
struct TxBuffer : ::testing::Test
{
    TxBuffer() : ring(96000)
    {
        ring.setThreshold(9600);
        ring.setUpperLevel(9600);
    }
    void writeNumbered(uint32_t first, uint32_t n)
    {
        std::vector<cd> in = numbered(first, n);
        ring.write(in.data(), n);
    }
    SmartBufferEvent ring;
};

} // namespace

TEST(SmartBufferEvent, CapacityAndTheOnlySignal)
{
    const struct { int requested; uint32_t capacity; } cases[] = {
        {96000, 131072}, {16384, 16384}, {1, 1}, {0, 0}, {-1, 0}, {-100000, 0},
        {std::numeric_limits<int>::min(), 0}, // not 2^31 slots
    };
    for (const auto& c : cases) {
        SmartBufferEvent ring(c.requested);
        EXPECT_EQ(RingProbe::capacity(ring), c.capacity) << c.requested;
        EXPECT_EQ(RingProbe::freeSlots(ring), c.capacity);
        EXPECT_TRUE(RingProbe::prefilling(ring));
        EXPECT_EQ(RingProbe::threshold(ring), 0u);
        EXPECT_EQ(RingProbe::upperLevel(ring), 1u);
        EXPECT_EQ(ring.parent(), nullptr);
    }

    const QMetaObject& mo = SmartBufferEvent::staticMetaObject;
    EXPECT_STREQ(mo.className(), "SmartBufferEvent");
    ASSERT_EQ(mo.methodCount() - mo.methodOffset(), 1);
    EXPECT_EQ(mo.method(mo.methodOffset()).methodSignature(), QByteArray("readyRead()"));
    EXPECT_EQ(mo.method(mo.methodOffset()).methodType(), QMetaMethod::Signal);
}

TEST_F(TxBuffer, ZerosUntilMoreThanThresholdIsQueued)
{
    EXPECT_EQ(RingProbe::capacity(ring), 131072u);
    EXPECT_EQ(RingProbe::threshold(ring), 9600u);
    EXPECT_EQ(RingProbe::upperLevel(ring), 19200u);

    writeNumbered(0, 9600);
    EXPECT_FALSE(readsNumbered(ring, 1000, 0)); // exactly at threshold: still pre-filling
    EXPECT_EQ(RingProbe::queued(ring), 9600u); // a pre-filling read takes nothing
    writeNumbered(9600, 1);
    EXPECT_TRUE(readsNumbered(ring, 1000, 0));
    EXPECT_TRUE(readsNumbered(ring, 8000, 1000));
}

TEST_F(TxBuffer, ReadingExactlyAllOrMoreReturnsToPrefill)
{
    writeNumbered(0, 9700);
    EXPECT_TRUE(readsNumbered(ring, 9700, 0)); // exactly all: delivered, then pre-filling
    EXPECT_TRUE(RingProbe::prefilling(ring));
    writeNumbered(9700, 9600);
    EXPECT_FALSE(readsNumbered(ring, 10, 9700));
    writeNumbered(19300, 100);
    EXPECT_TRUE(readsNumbered(ring, 10, 9700));

    // Underrun: more than queued gives zeros and discards what was queued.
    EXPECT_FALSE(readsNumbered(ring, 9691, 0));
    EXPECT_EQ(RingProbe::queued(ring), 0u);
    EXPECT_EQ(RingProbe::freeSlots(ring), 131072u);
    EXPECT_TRUE(RingProbe::prefilling(ring));
    writeNumbered(50000, 9601);
    EXPECT_TRUE(readsNumbered(ring, 100, 50000)); // the discarded samples never reappear
}

TEST_F(TxBuffer, ResetDiscardsAndPrefillsAgain)
{
    RingProbe::setPositions(ring, ~uint64_t(0) - 0xff); // the next samples cross the position wrap
    writeNumbered(0, 20000);
    EXPECT_TRUE(readsNumbered(ring, 100, 0));
    ring.reset();
    EXPECT_EQ(RingProbe::queued(ring), 0u);
    EXPECT_EQ(RingProbe::freeSlots(ring), 131072u);
    EXPECT_FALSE(readsNumbered(ring, 100, 100));
    writeNumbered(70000, 9601);
    EXPECT_TRUE(readsNumbered(ring, 9601, 70000));
    EXPECT_TRUE(RingProbe::idle(ring));
}

TEST_F(TxBuffer, ResetDuringAReadDiscardsOnlyWhatCameBeforeIt)
{
    RingProbe::setPositions(ring, ~uint64_t(0) - 0xff);
    writeNumbered(0, 20000);
    // The read under way delivers 100 samples; the reset that comes meanwhile returns at once,
    // and a block written afterwards must survive the discard that read runs at its end.
    ASSERT_TRUE(RingProbe::beginRead(ring));
    std::vector<cd> out(100);
    RingProbe::readHeld(ring, out.data(), 100);
    EXPECT_EQ(out[99].re, 100.0);
    ring.reset();
    writeNumbered(70000, 9601);
    RingProbe::endRead(ring);
    EXPECT_EQ(RingProbe::queued(ring), 9601u);
    EXPECT_EQ(RingProbe::freeSlots(ring), 131072u - 9601u);
    EXPECT_TRUE(readsNumbered(ring, 9601, 70000));
    EXPECT_TRUE(RingProbe::idle(ring));

    // A read that comes while another thread's reset holds the reading side gives zeros and
    // takes nothing; the next read gets the samples.
    writeNumbered(80000, 9601);
    ASSERT_TRUE(RingProbe::beginRead(ring));
    EXPECT_FALSE(readsNumbered(ring, 100, 80000));
    RingProbe::endRead(ring);
    EXPECT_EQ(RingProbe::queued(ring), 9601u);
    EXPECT_TRUE(readsNumbered(ring, 100, 80000));
}

// Only the reading side chooses the pre-fill state, from the count it finds; writes, resets
// and threshold changes that come while a read is under way are judged by that read in the
// order they were made.
TEST(SmartBufferEvent, PrefillStateIsChosenByTheReadingSide)
{
    SmartBufferEvent ring(1024);
    ring.setThreshold(500);
    std::vector<cd> in = numbered(0, 501);
    ring.write(in.data(), 501);
    EXPECT_TRUE(RingProbe::prefilling(ring)); // a write never ends pre-filling itself ...
    EXPECT_TRUE(readsNumbered(ring, 501, 0)); // ... the read that finds 501 queued does

    // A threshold change during a read: that read chooses the state from the count at its end.
    std::vector<cd> block = numbered(1000, 500);
    ASSERT_TRUE(RingProbe::beginRead(ring));
    ring.write(block.data(), 500);
    ring.setThreshold(500); // 500 queued: delivering
    EXPECT_TRUE(RingProbe::prefilling(ring));
    RingProbe::endRead(ring);
    EXPECT_FALSE(RingProbe::prefilling(ring));
    EXPECT_TRUE(readsNumbered(ring, 500, 1000));

    // The threshold change, then a reset: the reset wins, the ring pre-fills with the block
    // written before it discarded.
    ASSERT_TRUE(RingProbe::beginRead(ring));
    ring.write(block.data(), 500);
    ring.setThreshold(400);
    ring.reset();
    RingProbe::endRead(ring);
    EXPECT_EQ(RingProbe::queued(ring), 0u);
    EXPECT_TRUE(RingProbe::prefilling(ring));
    ring.write(block.data(), 400);
    EXPECT_FALSE(readsNumbered(ring, 10, 1000)); // exactly at threshold: zeros

    // A reset, then a block, then the threshold change: the block stays and the change, made
    // last, lets it through at once.
    ring.setThreshold(0);
    EXPECT_TRUE(readsNumbered(ring, 400, 1000));
    ring.setThreshold(500);
    ASSERT_TRUE(RingProbe::beginRead(ring));
    ring.reset();
    ring.write(block.data(), 500);
    ring.setThreshold(500);
    RingProbe::endRead(ring);
    EXPECT_EQ(RingProbe::queued(ring), 500u);
    EXPECT_TRUE(readsNumbered(ring, 500, 1000));

    // The threshold change, a reset, then threshold samples written: the reset came last and
    // withdrew the change, so the ring pre-fills although the change alone would deliver.
    ASSERT_TRUE(RingProbe::beginRead(ring));
    ring.setThreshold(10);
    ring.reset();
    ring.write(block.data(), 10);
    RingProbe::endRead(ring);
    EXPECT_EQ(RingProbe::queued(ring), 10u);
    EXPECT_TRUE(RingProbe::prefilling(ring));
    EXPECT_FALSE(readsNumbered(ring, 5, 1000));
    EXPECT_TRUE(RingProbe::idle(ring));
}

TEST(SmartBufferEvent, WritesAreWholeOrNothing)
{
    SmartBufferEvent ring(16);
    std::vector<cd> in = numbered(1, 17);
    const uint refused[] = {0, 17, uint(-1)};
    for (uint n : refused) {
        ring.write(in.data(), n);
        EXPECT_EQ(RingProbe::queued(ring), 0u) << n;
        EXPECT_EQ(RingProbe::writePos(ring), 0u);
    }
    ring.write(nullptr, 4);
    EXPECT_EQ(RingProbe::queued(ring), 0u);
    ring.write(in.data(), 10);
    ring.write(in.data(), 7); // more than the 6 free: dropped whole
    EXPECT_EQ(RingProbe::queued(ring), 10u);
    ring.write(in.data() + 10, 6); // exactly the free slots: fills the ring
    EXPECT_EQ(RingProbe::queued(ring), 16u);
    EXPECT_EQ(RingProbe::freeSlots(ring), 0u);
    EXPECT_TRUE(readsNumbered(ring, 16, 1));
}

TEST(SmartBufferEvent, BadReadCountsLeaveTheDestinationAlone)
{
    SmartBufferEvent ring(16);
    std::vector<cd> in = numbered(1, 8);
    ring.write(in.data(), 8);
    MessageLog log;
    std::vector<cd> out(4, cd(-5, -5));
    ring.read(out.data(), 0);
    ring.read(out.data(), uint(-4)); // a negative count from an int caller
    ring.read(nullptr, 4);
    EXPECT_EQ(out[0].re, -5.0);
    EXPECT_EQ(RingProbe::queued(ring), 8u);
    EXPECT_EQ(log.count(QtWarningMsg, " Incorrect input parameters"), 1);
}

TEST(SmartBufferEvent, IqTapDeliversAtOnceAndFillsWhenNobodyReads)
{
    SmartBufferEvent tap(16384);
    std::vector<cd> in = numbered(1, 16384);
    tap.write(in.data(), 1);
    EXPECT_TRUE(readsNumbered(tap, 1, 1));
    for (uint32_t i = 0; i < 16; ++i)
        tap.write(in.data() + 1024 * i, 1024);
    EXPECT_EQ(RingProbe::freeSlots(tap), 0u);
    tap.write(in.data(), 1); // full: dropped
    EXPECT_EQ(RingProbe::queued(tap), 16384u);
    EXPECT_TRUE(readsNumbered(tap, 16384, 1));
}

TEST(SmartBufferEvent, ThresholdAndUpperLevelArithmetic)
{
    // Each row applies one setter to the ring left by the rows before it.
    enum Op { Threshold, Upper };
    const struct { Op op; uint n; uint32_t threshold, upper; } rows[] = {
        {Threshold, 9600, 9600, 9601}, // a fresh ring keeps its distance of 1
        {Upper, 100, 9600, 9700},
        {Threshold, 5000, 5000, 5100},
        {Upper, 70000, 5000, 75000},
        {Threshold, 10, 10, 4474},        // distance 70,000 taken modulo 65,536
        {Upper, 0xffffffffu, 10, 131072}, // clamped, never wrapped round
        {Threshold, 200000, 131072, 131072},
        {Threshold, 0, 0, 0},
        {Upper, 131072, 0, 131072},
    };
    SmartBufferEvent ring(96000);
    for (const auto& r : rows) {
        if (r.op == Threshold)
            ring.setThreshold(r.n);
        else
            ring.setUpperLevel(r.n);
        EXPECT_EQ(RingProbe::threshold(ring), r.threshold) << r.op << " " << r.n;
        EXPECT_EQ(RingProbe::upperLevel(ring), r.upper) << r.op << " " << r.n;
    }
}

TEST(SmartBufferEvent, SetThresholdChoosesTheStateByTheQueuedCount)
{
    SmartBufferEvent ring(1024);
    std::vector<cd> in = numbered(1, 600);
    ring.setThreshold(1000);
    ring.write(in.data(), 500);
    EXPECT_TRUE(RingProbe::prefilling(ring));

    const struct { uint threshold; bool prefilling; } cases[] = {
        {501, true}, {500, false}, {499, false}, {900, true}, {0, false},
    };
    for (const auto& c : cases) {
        ring.setThreshold(c.threshold);
        EXPECT_EQ(RingProbe::prefilling(ring), c.prefilling) << c.threshold;
    }
    EXPECT_TRUE(readsNumbered(ring, 500, 1));

    // A threshold at or above the capacity never lets the ring deliver.
    ring.setThreshold(5000);
    std::vector<cd> full = numbered(1, 1024);
    ring.write(full.data(), 1024);
    EXPECT_EQ(RingProbe::freeSlots(ring), 0u);
    EXPECT_FALSE(readsNumbered(ring, 10, 1));
}
