// Two- and three-thread stress runs of the lock-free rings, one typed test over both:
// sequence-numbered samples in random block sizes, checked for loss, reordering, duplication
// and torn copies, with a third thread emptying the ring and changing its settings at random
// moments. Plain std::thread and atomics only, so this file also forms the ThreadSanitizer test
// executable; built with VELMOR_RING_MUTANT it runs the same tests on a wrongly ordered write,
// which they must catch.
#include "engine/smartbufferevent.h"
#include "engine/spscring.h"
#include "ringprobe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using cd = Zelvaro::complex<double>;
using Clock = std::chrono::steady_clock;
using Range = std::pair<uint64_t, uint64_t>; // [first, last)

// A run lasts runTime and until the consumer has taken minReceived samples (many thousands of
// wraps, full rings and empty rings), but never longer than maxRunTime, on a loaded machine.
constexpr std::chrono::milliseconds runTime(300);
constexpr std::chrono::milliseconds maxRunTime(20000);
constexpr uint64_t minReceived = 200000;
// Start the positions this close below their wrap, so it happens during the run.
constexpr uint64_t nearWrap = ~uint64_t(0) - 4999;

cd sampleOf(uint64_t seq)
{
    return cd(double(seq + 1), -double(seq + 1));
}

// Fills block with the samples numbered first, first + 1, ...
void fillBlock(std::vector<cd>& block, uint64_t first, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        block[i] = sampleOf(first + i);
}

// The consumer's view of the stream: every sample must be newer than the one before and not
// older than the floor; a block is either all samples or all zeros (from SmartBufferEvent).
class StreamChecker
{
public:
    void take(const cd* s, uint32_t n, uint64_t floor, bool zerosAllowed)
    {
        if (n == 0)
            return;
        if (s[0].re == 0.0 && s[0].im == 0.0 && zerosAllowed) {
            for (uint32_t i = 0; i < n; ++i)
                if (s[i].re != 0.0 || s[i].im != 0.0)
                    fail("zero block with a sample in it");
            ++zeroBlocks;
            return;
        }
        for (uint32_t i = 0; i < n; ++i) {
            if (s[i].re < 1.0 || s[i].im != -s[i].re) {
                fail("torn or foreign sample");
                continue;
            }
            const uint64_t seq = uint64_t(s[i].re) - 1;
            if (seq < next) {
                fail("sample repeated or out of order");
                continue;
            }
            if (seq < floor)
                fail("sample older than the last emptying");
            if (seq > next)
                gaps.push_back({next, seq});
            next = seq + 1;
            ++received;
        }
        progress.store(received);
        reached.store(next);
    }

    void fail(const char* what)
    {
        if (errors++ == 0)
            firstError = what;
    }

    uint64_t next = 0;
    uint64_t received = 0;
    std::atomic<uint64_t> progress{0}; // received, for the thread that ends the run
    std::atomic<uint64_t> reached{0}; // next, for a producer that waits for its samples
    uint64_t zeroBlocks = 0;
    std::vector<Range> gaps;
    int errors = 0;
    std::string firstError;
};

// Whether the run goes on: see runTime.
class RunClock
{
public:
    bool running(const StreamChecker& consumer) const
    {
        const auto elapsed = Clock::now() - start;
        return elapsed < maxRunTime && (elapsed < runTime || consumer.progress.load() < minReceived);
    }

private:
    const Clock::time_point start = Clock::now();
};

// Merges touching ranges, so that the producer's refused blocks compare with the consumer's gaps.
std::vector<Range> merged(const std::vector<Range>& ranges)
{
    std::vector<Range> out;
    for (const Range& r : ranges) {
        if (!out.empty() && out.back().second == r.first)
            out.back().second = r.second;
        else
            out.push_back(r);
    }
    return out;
}

// The gaps the consumer saw, plus a missing tail, against the blocks the producer was refused.
void expectLossIsExactlyTheRefusedBlocks(StreamChecker& checker, const std::vector<Range>& refused,
                                         uint64_t produced)
{
    if (checker.next < produced)
        checker.gaps.push_back({checker.next, produced});
    EXPECT_EQ(checker.errors, 0) << checker.firstError;
    EXPECT_EQ(checker.gaps, merged(refused));
    EXPECT_GE(checker.received, minReceived);
    EXPECT_FALSE(refused.empty()) << "the run never found the ring full";
}

struct Producer
{
    std::atomic<bool> done{false};
    // Every sample numbered below this has been handed to write (accepted or refused).
    std::atomic<uint64_t> written{0};
    std::vector<Range> refused;
    uint64_t produced = 0;
};

// The producer's loop: numbered blocks of seeded random sizes in [minLen, maxLen] while more()
// holds. write(block, n) says whether the ring took the block; refused blocks are recorded.
template <typename More, typename Write>
void produce(Producer& producer, uint32_t seed, uint32_t minLen, uint32_t maxLen, More more,
             Write write)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<uint32_t> size(minLen, maxLen);
    std::vector<cd> block(maxLen);
    uint64_t seq = 0;
    while (more()) {
        const uint32_t n = size(rng);
        fillBlock(block, seq, n);
        if (!write(block.data(), n))
            producer.refused.push_back({seq, seq + n});
        seq += n;
        producer.written.store(seq);
    }
    producer.produced = seq;
}

// A third thread's emptying: no sample handed to write before the reset may come out after it.
template <typename Ring>
void emptyAndRaiseFloor(Ring& ring, const Producer& producer, std::atomic<uint64_t>& floor)
{
    const uint64_t before = producer.written.load();
    ring.reset();
    floor.store(before);
}

// The producer of a run with resets from a third thread: blocks of 1 to 400 samples until stop;
// refusals go unchecked (the resets take samples away anyway), so none is recorded.
template <typename Traits, typename Ring>
void produceUntilStopped(Ring& ring, Producer& producer, const std::atomic<bool>& stop,
                         uint32_t seed)
{
    produce(producer, seed, 1, 400, [&] { return !stop.load(); },
            [&](const cd* block, uint32_t n) {
                Traits::write(ring, block, n);
                return true;
            });
}

// A producer that also empties the ring: a few blocks of 1 to 150 samples, a reset, then a
// numbered marker block of markerLength samples, and it waits until the consumer has taken the
// marker's last sample before it goes on. Every marker must arrive whole (only samples written
// before a reset may go), so a discard that reaches past the reset loses a marker for good.
// wrote(block, n) writes and says whether the ring took the block.
struct MarkerRun
{
    static constexpr uint32_t markerLength = 100;
    static constexpr size_t minMarkers = 200;

    template <typename Ring, typename Write>
    void produce(Ring& ring, StreamChecker& checker, uint32_t seed, Write wrote)
    {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<uint32_t> size(1, 150);
        std::uniform_int_distribution<int> blocks(0, 5);
        std::vector<cd> block(150);
        uint64_t seq = 0;
        // runTime and at least minMarkers markers, within maxRunTime.
        const Clock::time_point start = Clock::now();
        while (Clock::now() - start < maxRunTime
               && (Clock::now() - start < runTime || markers.size() < minMarkers)) {
            for (int b = blocks(rng); b > 0; --b) {
                const uint32_t n = size(rng);
                fillBlock(block, seq, n);
                wrote(block.data(), n);
                seq += n;
            }
            ring.reset();
            floor.store(seq);
            fillBlock(block, seq, markerLength);
            if (!wrote(block.data(), markerLength)) {
                ++refusedMarkers; // the reset left no room: never, with this capacity
                break;
            }
            markers.push_back({seq, seq + markerLength});
            seq += markerLength;
            const auto deadline = Clock::now() + std::chrono::seconds(2);
            while (checker.reached.load() < seq && Clock::now() < deadline)
                std::this_thread::yield();
            if (checker.reached.load() < seq) {
                ++lostMarkers;
                break;
            }
        }
        stop.store(true);
    }

    // Every marker arrived whole; nothing older than a finished reset came out after it.
    void check(StreamChecker& checker) const
    {
        EXPECT_EQ(checker.errors, 0) << checker.firstError;
        EXPECT_EQ(lostMarkers, 0);
        EXPECT_EQ(refusedMarkers, 0);
        EXPECT_GE(markers.size(), minMarkers);
        // Both lists are in stream order: walk them together.
        size_t m = 0;
        for (const Range& gap : checker.gaps) {
            while (m < markers.size() && markers[m].second <= gap.first)
                ++m;
            if (m < markers.size() && markers[m].first < gap.second) {
                ADD_FAILURE() << "marker at " << markers[m].first << " lost samples";
                return;
            }
        }
    }

    std::atomic<uint64_t> floor{0};
    std::atomic<bool> stop{false};
    std::vector<Range> markers;
    int lostMarkers = 0;
    int refusedMarkers = 0;
};

// A producer that empties the ring itself after every two blocks of 1 to 16 samples, and a
// consumer that asks read(block, n) for 32 to 64 samples (it reads at most what is queued and
// returns the count delivered, 0 for nothing or zeros), so that a read often reaches past the
// samples of one reset. Sample seq of the stream, written after the k-th reset, is
// (seq + 1, -(k + 1)). Everything before a reset was published before it and everything after
// it was written after it returned, so a block that holds samples from both sides was read
// partly before the reset and partly after it: such a block fails.
template <typename Traits, typename Ring, typename Read>
void expectNoReadSpansAReset(Ring& ring, Read read)
{
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> blocks{0};
    uint64_t resets = 0, mixed = 0, disordered = 0;
    std::thread writer([&] {
        std::mt19937 rng(17);
        std::uniform_int_distribution<uint32_t> size(1, 16);
        std::vector<cd> block(16);
        uint64_t seq = 0;
        const Clock::time_point start = Clock::now();
        // Longer than the other runs: a read must meet two resets and a write in a few
        // instructions' time.
        while (Clock::now() - start < maxRunTime
               && (Clock::now() - start < 3 * runTime || blocks.load() < minReceived / 10)) {
            for (int b = 0; b < 2; ++b) {
                const uint32_t n = size(rng);
                for (uint32_t i = 0; i < n; ++i, ++seq)
                    block[i] = cd(double(seq + 1), -double(resets + 1));
                Traits::write(ring, block.data(), n);
            }
            ring.reset();
            ++resets;
        }
        stop.store(true);
    });
    std::thread reader([&] {
        std::mt19937 rng(18);
        std::uniform_int_distribution<uint32_t> size(32, 64);
        std::vector<cd> block(64);
        while (!stop.load()) {
            const uint32_t n = read(block.data(), size(rng));
            for (uint32_t i = 1; i < n; ++i) {
                if (block[i].im != block[0].im)
                    ++mixed;
                if (block[i].re <= block[i - 1].re)
                    ++disordered;
            }
            if (n > 0)
                blocks.store(blocks.load() + 1);
        }
    });
    writer.join();
    reader.join();

    EXPECT_EQ(mixed, 0u) << "samples from both sides of a reset in one block";
    EXPECT_EQ(disordered, 0u);
    EXPECT_GE(blocks.load(), minReceived / 10);
    EXPECT_GT(resets, 1000u);
    EXPECT_TRUE(RingProbe::idle(ring));
}


// What differs between the two rings, for the typed tests below. read(ring, dst, n) asks for n
// samples and returns how many of dst to check: SpscRing refuses a read it cannot serve (0);
// SmartBufferEvent always fills dst, with zeros while pre-filling or after running dry.
struct SpscRingTraits
{
    using Ring = SpscRing;
    static constexpr bool prefills = false;
    static constexpr uint32_t seed = 0;
    static void setThreshold(Ring&, uint32_t) {}
    static void setUpperLevel(Ring&, uint32_t) {}
    static bool write(Ring& ring, const cd* block, uint32_t n) { return ring.write(block, n); }
    static uint32_t read(Ring& ring, cd* dst, uint32_t n) { return ring.read(dst, n) ? n : 0; }
};

struct SmartBufferEventTraits
{
    using Ring = SmartBufferEvent;
    static constexpr bool prefills = true;
    static constexpr uint32_t seed = 100;
    static void setThreshold(Ring& ring, uint32_t n) { ring.setThreshold(n); }
    static void setUpperLevel(Ring& ring, uint32_t n) { ring.setUpperLevel(n); }
    // The producer's own position tells whether the block went in.
    static bool write(Ring& ring, const cd* block, uint32_t n)
    {
        const uint64_t before = RingProbe::writePos(ring);
        ring.write(block, n);
        return n == 0 || RingProbe::writePos(ring) != before;
    }
    static uint32_t read(Ring& ring, cd* dst, uint32_t n)
    {
        ring.read(dst, n);
        return n;
    }
};

// The same rings with the producer's write in the wrong order (samples published before they
// are copied): the test build that proves these tests see such a fault.
template <typename Traits>
struct PublishBeforeCopy : Traits
{
    static bool write(typename Traits::Ring& ring, const cd* block, uint32_t n)
    {
        return n == 0 || RingProbe::writePublishingFirst(ring, block, n);
    }
};

template <typename Traits>
class RingStress : public ::testing::Test
{
};

#ifdef VELMOR_RING_MUTANT
using RingTypes = ::testing::Types<PublishBeforeCopy<SpscRingTraits>,
                                   PublishBeforeCopy<SmartBufferEventTraits>>;
#else
using RingTypes = ::testing::Types<SpscRingTraits, SmartBufferEventTraits>;
#endif

// Names the instantiations after the ring.
struct RingName
{
    template <typename Traits>
    static std::string GetName(int)
    {
        return Traits::prefills ? "SmartBufferEvent" : "SpscRing";
    }
};

TYPED_TEST_SUITE(RingStress, RingTypes, RingName);

} // namespace

TYPED_TEST(RingStress, BlockWrittenAfterAResetAlwaysArrives)
{
    using Traits = TypeParam;
    typename Traits::Ring ring(4096);
    Traits::setThreshold(ring, 64); // SmartBufferEvent: the marker alone ends pre-filling
    RingProbe::setPositions(ring, nearWrap);
    MarkerRun run;
    StreamChecker checker;

    std::thread writer([&] {
        run.produce(ring, checker, 11 + Traits::seed,
                    [&](const cd* block, uint32_t n) { return Traits::write(ring, block, n); });
    });
    std::thread reader([&] {
        // SmartBufferEvent: never more than is queued, nor than a marker, so that a read after
        // a reset never runs dry on the marker (an underrun would discard it); with nothing
        // queued it reads zeros.
        const uint32_t longest = Traits::prefills ? MarkerRun::markerLength : 300;
        std::mt19937 rng(12 + Traits::seed);
        std::uniform_int_distribution<uint32_t> size(1, longest);
        std::vector<cd> block(longest);
        while (!run.stop.load()) {
            const uint64_t f = run.floor.load();
            const uint32_t queued = RingProbe::queued(ring);
            const uint32_t n = Traits::prefills && queued == 0 ? size(rng)
                                                               : std::min(size(rng), queued);
            if (n > 0)
                checker.take(block.data(), Traits::read(ring, block.data(), n), f,
                             Traits::prefills);
        }
    });
    writer.join();
    reader.join();

    run.check(checker);
    EXPECT_TRUE(RingProbe::idle(ring));
    EXPECT_EQ(RingProbe::queued(ring) + RingProbe::freeSlots(ring), 4096u);
}

TYPED_TEST(RingStress, TwoThreadsLoseOnlyRefusedBlocks)
{
    using Traits = TypeParam;
    // Blocks above the capacity are always refused. SmartBufferEvent's reads give zeros while
    // it fills past 100 after each time it ran empty.
    const uint32_t capacity = Traits::prefills ? 512 : 256;
    typename Traits::Ring ring(capacity);
    Traits::setThreshold(ring, 100);
    RingProbe::setPositions(ring, nearWrap);
    Producer producer;
    StreamChecker checker;

    std::thread writer([&] {
        const RunClock clock;
        produce(producer, 1 + Traits::seed, 0, capacity + capacity / 6,
                [&] { return clock.running(checker); },
                [&](const cd* block, uint32_t n) { return Traits::write(ring, block, n); });
        producer.done.store(true);
    });

    std::thread reader([&] {
        std::mt19937 rng(2 + Traits::seed);
        std::uniform_int_distribution<uint32_t> size(0, capacity + capacity / 6);
        std::vector<cd> block(capacity + capacity / 6);
        while (!producer.done.load()) {
            // Never more than is queued (the count only grows meanwhile), so that nothing is
            // discarded and every accepted sample must come through; often exactly all of it,
            // which starts SmartBufferEvent's pre-filling again. SpscRing is sometimes asked
            // for one more, which it refuses.
            const uint32_t queued = RingProbe::queued(ring);
            const uint32_t want = size(rng);
            const uint32_t more = Traits::prefills ? 0 : (want & 1u);
            const uint32_t n = want % 4 == 0 ? queued : std::min(want, queued + more);
            checker.take(block.data(), Traits::read(ring, block.data(), n), 0, Traits::prefills);
        }
    });
    writer.join();
    reader.join();

    // Deliver the tail (SmartBufferEvent: it sits below the threshold).
    Traits::setThreshold(ring, 0);
    std::vector<cd> tail(capacity);
    const uint32_t left = RingProbe::queued(ring);
    checker.take(tail.data(), Traits::read(ring, tail.data(), left), 0, Traits::prefills);

    expectLossIsExactlyTheRefusedBlocks(checker, producer.refused, producer.produced);
    EXPECT_EQ(RingProbe::queued(ring), 0u);
    EXPECT_EQ(RingProbe::freeSlots(ring), capacity);
    EXPECT_LT(RingProbe::readPos(ring), nearWrap); // the positions went past the wrap
}

// A third thread empties the ring at random moments (SmartBufferEvent: and changes its
// threshold and upper level) while both sides run; no sample written before a finished reset
// may come out after it.
TYPED_TEST(RingStress, EmptyingAndSettingsFromAThirdThreadKeepTheRingConsistent)
{
    using Traits = TypeParam;
    typename Traits::Ring ring(1024);
    RingProbe::setPositions(ring, nearWrap);
    Producer producer;
    std::atomic<uint64_t> floor{0};
    std::atomic<bool> stop{false};
    StreamChecker checker;

    std::thread writer([&] { produceUntilStopped<Traits>(ring, producer, stop, 3 + Traits::seed); });
    std::thread reader([&] {
        std::mt19937 rng(4 + Traits::seed);
        std::uniform_int_distribution<uint32_t> size(0, 500);
        std::vector<cd> block(500);
        while (!stop.load()) {
            const uint64_t f = floor.load(); // before the read: resets done by now must hold
            // SmartBufferEvent underruns too; SpscRing reads what is there.
            const uint32_t n = Traits::prefills ? size(rng)
                                                 : std::min(size(rng), RingProbe::queued(ring));
            checker.take(block.data(), Traits::read(ring, block.data(), n), f, Traits::prefills);
        }
    });
    int resets = 0;
    std::thread control([&] {
        std::mt19937 rng(5 + Traits::seed);
        std::uniform_int_distribution<int> pause(0, 200);
        std::uniform_int_distribution<int> action(0, 3);
        std::uniform_int_distribution<uint32_t> level(0, 1100);
        const RunClock clock;
        while (clock.running(checker)) {
            std::this_thread::sleep_for(std::chrono::microseconds(pause(rng)));
            const int a = Traits::prefills ? action(rng) : 2;
            if (a == 0) {
                Traits::setThreshold(ring, level(rng) / 4);
            } else if (a == 1) {
                Traits::setUpperLevel(ring, level(rng));
            } else {
                emptyAndRaiseFloor(ring, producer, floor);
                ++resets;
            }
        }
        stop.store(true);
    });
    control.join();
    writer.join();
    reader.join();

    EXPECT_EQ(checker.errors, 0) << checker.firstError;
    EXPECT_GT(resets, 10);
    EXPECT_GE(checker.received, minReceived);
    EXPECT_TRUE(RingProbe::idle(ring));
    EXPECT_EQ(RingProbe::queued(ring) + RingProbe::freeSlots(ring), 1024u);
    EXPECT_EQ(RingProbe::writePos(ring) - RingProbe::readPos(ring), RingProbe::queued(ring));
    if constexpr (Traits::prefills) {
        EXPECT_GT(checker.zeroBlocks, 0u);
        EXPECT_LE(RingProbe::threshold(ring), 1024u);
        EXPECT_LE(RingProbe::upperLevel(ring), 1024u);
    }

    // Still a working ring: emptied, it (pre-fills again and then) carries a full block exactly.
    ring.reset();
    EXPECT_EQ(RingProbe::freeSlots(ring), 1024u);
    Traits::setThreshold(ring, 10);
    std::vector<cd> in(1024), out(1024);
    fillBlock(in, 3, 1024);
    ASSERT_TRUE(Traits::write(ring, in.data(), 1024));
    ASSERT_EQ(Traits::read(ring, out.data(), 1024), 1024u);
    EXPECT_EQ(out[0].re, in[0].re);
    EXPECT_EQ(out[1023].re, in[1023].re);
    if constexpr (Traits::prefills) {
        EXPECT_TRUE(RingProbe::prefilling(ring)); // it ran dry
    }
}

TYPED_TEST(RingStress, NoReadMixesSamplesFromBothSidesOfAReset)
{
    using Traits = TypeParam;
    typename Traits::Ring ring(4096);
    Traits::setThreshold(ring, 0); // SmartBufferEvent: delivers as soon as anything is queued
    RingProbe::setPositions(ring, nearWrap);
    expectNoReadSpansAReset<Traits>(ring, [&](cd* block, uint32_t n) -> uint32_t {
        // Never more than is queued, unless a reset takes samples away meanwhile (then
        // SpscRing refuses and SmartBufferEvent gives zeros).
        const uint32_t queued = RingProbe::queued(ring);
        if (queued == 0)
            return 0;
        n = Traits::read(ring, block, std::min(n, queued));
        return n > 0 && block[0].re != 0.0 ? n : 0;
    });
    EXPECT_EQ(RingProbe::queued(ring) + RingProbe::freeSlots(ring), 4096u);
}

// The consumer empties the ring itself at random moments while the producer writes small
// blocks. After each emptying, and after each block of zeros, the ring pre-fills: the read
// that delivers again must have found more than threshold samples queued, so the producer must
// have begun writing at least threshold + 1 samples from the first one delivered on.
TEST(SmartBufferEventStress, PrefillEndsOnlyWithMoreThanThresholdQueued)
{
    constexpr uint32_t threshold = 200;
    SmartBufferEvent ring(1024);
    ring.setThreshold(threshold);
    RingProbe::setPositions(ring, nearWrap);
    Producer producer;
    std::atomic<bool> stop{false};
    StreamChecker checker;

    std::atomic<uint64_t> begun{0}; // samples handed to write or about to be
    std::thread writer([&] {
        produce(producer, 15, 1, 16, [&] { return !stop.load(); },
                [&](const cd* block, uint32_t n) {
                    begun.store(begun.load() + n);
                    ring.write(block, n);
                    return true;
                });
    });
    int resets = 0, earlyDeliveries = 0, prefillEnds = 0;
    std::thread reader([&] {
        std::mt19937 rng(16);
        std::uniform_int_distribution<uint32_t> size(1, 8);
        std::uniform_int_distribution<int> action(0, 7);
        std::vector<cd> block(8);
        bool prefilling = true; // certainly pre-filling since the last delivered block
        uint64_t floor = 0;
        const RunClock clock;
        while (clock.running(checker)) {
            if (action(rng) == 0) {
                floor = producer.written.load();
                ring.reset();
                prefilling = true;
                ++resets;
            }
            const uint32_t queued = RingProbe::queued(ring);
            const uint32_t n = queued == 0 ? size(rng) : std::min(size(rng), queued);
            ring.read(block.data(), n);
            const uint64_t begunByNow = begun.load();
            if (block[0].re == 0.0) {
                prefilling = true;
            } else {
                if (prefilling) {
                    ++prefillEnds;
                    if (begunByNow < uint64_t(block[0].re) + threshold) // seq + 1 + threshold
                        ++earlyDeliveries;
                }
                prefilling = false;
            }
            checker.take(block.data(), n, floor, true);
        }
        stop.store(true);
    });
    reader.join();
    writer.join();

    EXPECT_EQ(checker.errors, 0) << checker.firstError;
    EXPECT_EQ(earlyDeliveries, 0) << "of " << prefillEnds << " ends of pre-filling";
    EXPECT_GT(resets, 10);
    EXPECT_GT(prefillEnds, 10);
    EXPECT_GE(checker.received, minReceived);
    EXPECT_TRUE(RingProbe::idle(ring));
    EXPECT_EQ(RingProbe::queued(ring) + RingProbe::freeSlots(ring), 1024u);
}
