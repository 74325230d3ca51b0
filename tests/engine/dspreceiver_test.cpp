// The receiver fan-out thread: block sizes, a full channel ring, the channel list while the
// thread distributes, stop and start, and its signals.
#include "engine/dspreceiver.h"
#include "support/messagelog.h"
#include "testchannel.h"

#include <QMetaMethod>

#include <pthread.h>
#include <time.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

using cd = Zelvaro::complex<double>;

std::vector<cd> numbered(uint64_t first, uint32_t n)
{
    std::vector<cd> v(n);
    for (uint32_t i = 0; i < n; ++i)
        v[i] = cd(double(first + i), -double(first + i));
    return v;
}

void writeNumbered(DspReceiver& rx, uint64_t first, uint32_t n)
{
    std::vector<cd> block = numbered(first, n);
    ASSERT_TRUE(rx.buffer()->write(block.data(), n));
}

// Polls until done() holds; the bound is only there to end a broken run.
bool eventually(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Reads everything queued in ring and expects the samples first, first + 1, ...
void expectRingHolds(SpscRing& ring, uint64_t first, uint32_t n)
{
    ASSERT_EQ(ring.available(), n);
    std::vector<cd> out(n);
    ASSERT_TRUE(ring.read(out.data(), n));
    for (uint32_t i = 0; i < n; ++i)
        ASSERT_EQ(out[i].re, double(first + i)) << i;
}

} // namespace

TEST(DspReceiver, SignalsAndChannelList)
{
    const QMetaObject& mo = DspReceiver::staticMetaObject;
    EXPECT_STREQ(mo.className(), "DspReceiver");
    EXPECT_EQ(mo.superClass(), &QThread::staticMetaObject);
    ASSERT_EQ(mo.methodCount() - mo.methodOffset(), 2);
    EXPECT_EQ(mo.method(mo.methodOffset()).methodSignature(), QByteArray("rearyRead(int)"));
    EXPECT_EQ(mo.method(mo.methodOffset() + 1).methodSignature(), QByteArray("smeter(int,Real)"));

    DspReceiver rx;
    EXPECT_EQ(rx.parent(), nullptr);
    EXPECT_EQ(rx.buffer()->freeSpace(), 2097152u);
    std::vector<TestChannel*> calls;
    TestChannel a(16, &calls), b(16, &calls), c(16, &calls);
    rx.addChannel(&a);
    rx.addChannel(&b);
    rx.addChannel(&a); // already attached
    rx.addChannel(nullptr);
    rx.setCwPitch(800);
    EXPECT_EQ(calls, (std::vector<TestChannel*>{&a, &b}));
    EXPECT_EQ(a.pitch.load(), 800.0);
    EXPECT_EQ(b.pitch.load(), 800.0);

    EXPECT_FALSE(rx.removeChannel(&c));
    EXPECT_FALSE(rx.removeChannel(nullptr));
    EXPECT_TRUE(rx.removeChannel(&a));
    EXPECT_FALSE(rx.removeChannel(&a));
    rx.addChannel(&c);
    calls.clear();
    rx.setCwPitch(650);
    EXPECT_EQ(calls, (std::vector<TestChannel*>{&b, &c}));
    EXPECT_EQ(a.pitch.load(), 800.0);
}

TEST(DspReceiver, DistributesInBlocksOfUpTo16384AndAFullRingLosesOnlyItsOwnCopy)
{
    MessageLog log;
    DspReceiver rx;
    TestChannel full(0), open;
    rx.addChannel(&full);
    rx.addChannel(&open);
    rx.start();
    writeNumbered(rx, 0, 100000);
    ASSERT_TRUE(eventually([&] { return open.ring.available() == 100000; }));
    rx.stop();

    // The full ring logs every block it loses, which shows the block sizes.
    EXPECT_EQ(log.count(QtDebugMsg, "Skip bytes:"), 7);
    EXPECT_EQ(log.count(QtDebugMsg, "Skip bytes: 16384"), 6);
    EXPECT_EQ(log.count(QtDebugMsg, "Skip bytes: 1696"), 1);
    EXPECT_EQ(log.entries().front().text, QString("void DspReceiver::process() Skip bytes: 16384"));
    expectRingHolds(open.ring, 0, 100000);
}

// A channel that notes the CPU clock of the thread that fetches its ring: the receiver's.
class ClockedChannel : public TestChannel
{
public:
    SpscRing* inputBuffer() override
    {
        clockid_t id;
        if (!known.load() && pthread_getcpuclockid(pthread_self(), &id) == 0) {
            clock = id;
            known.store(true);
        }
        return TestChannel::inputBuffer();
    }
    // CPU time the receiver thread has used, in ns.
    int64_t cpuNs() const
    {
        timespec t{};
        clock_gettime(clock, &t);
        return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    }

    std::atomic<bool> known{false};
    clockid_t clock{};
};

TEST(DspReceiver, FewerThan50SamplesWaitAsleepForMore)
{
    MessageLog log;
    DspReceiver rx;
    TestChannel blocks(0);
    ClockedChannel open;
    rx.addChannel(&blocks);
    rx.addChannel(&open);
    rx.start();
    writeNumbered(rx, 0, 50);
    ASSERT_TRUE(eventually([&] { return open.ring.available() == 50; }));
    ASSERT_TRUE(open.known.load());

    // 30 samples held for 200 ms: the thread sleeps on its buffer instead of spinning (which
    // would burn the whole 200 ms). The bound is generous for a loaded machine.
    writeNumbered(rx, 50, 30);
    const int64_t before = open.cpuNs();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int64_t used = open.cpuNs() - before;
    EXPECT_LT(used, 40000000) << used << " ns of CPU time";
    EXPECT_EQ(open.ring.available(), 50u);
    EXPECT_EQ(rx.buffer()->available(), 30u);

    writeNumbered(rx, 80, 20);
    ASSERT_TRUE(eventually([&] { return open.ring.available() == 100; }));
    rx.stop();
    EXPECT_EQ(log.count(QtDebugMsg, "Skip bytes:"), 2);
    EXPECT_EQ(log.count(QtDebugMsg, "Skip bytes: 50"), 2);
    expectRingHolds(open.ring, 0, 100);
}

TEST(DspReceiver, ChannelsComeAndGoWhileItDistributes)
{
    // A stable channel must get every sample in order while other channels are attached,
    // detached and deleted over and over; a detached channel is never touched again (the
    // sanitizer build sees any write into a deleted one).
    DspReceiver rx;
    TestChannel stable;
    rx.addChannel(&stable);
    rx.start();

    constexpr uint64_t total = 2000000; // fits the stable ring even if nobody drained it
    std::atomic<bool> produced{false};
    std::thread engine([&] {
        std::mt19937 rng(21);
        std::uniform_int_distribution<uint32_t> size(1, 5000);
        uint64_t seq = 0;
        while (seq < total) {
            const uint32_t n = uint32_t(std::min<uint64_t>(size(rng), total - seq));
            std::vector<cd> block = numbered(seq, n);
            while (!rx.buffer()->write(block.data(), n))
                std::this_thread::yield();
            seq += n;
            if (n % 5 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        produced.store(true);
    });

    uint64_t next = 0;
    int disorder = 0;
    std::atomic<bool> drained{false};
    std::thread host([&] {
        std::vector<cd> block(16384);
        while (next < total) {
            const uint32_t n = std::min(stable.ring.available(), 16384u);
            if (n == 0 || !stable.ring.read(block.data(), n)) {
                std::this_thread::yield();
                continue;
            }
            for (uint32_t i = 0; i < n; ++i, ++next)
                disorder += block[i].re == double(next) ? 0 : 1;
        }
        drained.store(true);
    });

    int rounds = 0;
    uint64_t churnReceived = 0;
    std::mt19937 rng(22);
    std::uniform_int_distribution<int> pause(0, 300);
    while (!produced.load() || rounds < 20) {
        auto churn = std::make_unique<TestChannel>(65536);
        rx.addChannel(churn.get());
        std::this_thread::sleep_for(std::chrono::microseconds(pause(rng)));
        ASSERT_TRUE(rx.removeChannel(churn.get()));
        const uint32_t got = churn->ring.available();
        std::vector<cd> out(got);
        ASSERT_TRUE(churn->ring.read(out.data(), got));
        for (uint32_t i = 1; i < got; ++i)
            ASSERT_LT(out[i - 1].re, out[i].re);
        churnReceived += got;
        ++rounds;
    } // each churn channel is deleted right after its removal

    engine.join();
    ASSERT_TRUE(eventually([&] { return drained.load(); }));
    host.join();
    rx.stop();
    EXPECT_EQ(next, total);
    EXPECT_EQ(disorder, 0);
    EXPECT_GT(churnReceived, 0u);
}

TEST(DspReceiver, StartDropsWhatWasQueuedBeforeIt)
{
    DspReceiver rx;
    TestChannel ch;
    rx.addChannel(&ch);
    rx.stop(); // stopped already: nothing
    writeNumbered(rx, 0, 1000); // stale: queued while stopped
    rx.start();
    rx.start(); // running already: nothing, in particular no second emptying
    writeNumbered(rx, 5000, 100);
    ASSERT_TRUE(eventually([&] { return ch.ring.available() == 100; }));
    rx.stop();
    expectRingHolds(ch.ring, 5000, 100);

    writeNumbered(rx, 0, 700); // stale again; the channel stays attached across the restart
    rx.start();
    writeNumbered(rx, 9000, 60);
    ASSERT_TRUE(eventually([&] { return ch.ring.available() == 60; }));
    expectRingHolds(ch.ring, 9000, 60);
    // Destroyed while running: the destructor ends the thread first.
}
