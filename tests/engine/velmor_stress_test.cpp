// The engine under threads: a driver thread streaming sequence-numbered IQ into two receivers
// while the host drains the channels, and the same stream while the control thread attaches
// and detaches channels, switches blankers and sets the pitch and the spectrum size, another
// thread reads spectra and a channel transmits to the driver. Also run under ThreadSanitizer.
#include "support/messagelog.h"
#include "velmortesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace velmortest;

namespace {

constexpr int kReceivers = 2;

// The driver: pushes blocks of 50 to 4,049 samples, numbered per receiver from 1 (the receiver
// in the imaginary part), alternating between the receivers, until total samples per receiver are
// pushed or stop is set. A block refused because its input is full is pushed again.
void drive(Velmor& v, uint64_t total, const std::atomic<bool>& stop, uint64_t pushed[kReceivers])
{
    std::vector<cd> block(4096);
    uint64_t k = 0;
    while (!stop.load()) {
        bool done = true;
        for (int r = 0; r < kReceivers; ++r) {
            if (pushed[r] >= total)
                continue;
            done = false;
            const uint32_t n = uint32_t(std::min<uint64_t>(total - pushed[r], 50 + (k++ * 2741) % 4000));
            for (uint32_t i = 0; i < n; ++i)
                block[i] = cd(double(pushed[r] + i + 1), double(r));
            while (!v.callbackRx(block.data(), nullptr, int(n), r)) {
                if (stop.load())
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            pushed[r] += n;
        }
        if (done)
            return;
    }
}

// What the host's thread found in one channel's ring: per receiver, the samples in order.
struct Seen {
    std::vector<cd> scratch;
    bool skipBlanked = false; // (0, 0) is a sample a noise blanker replaced: passed over
    int64_t last[kReceivers] = {0, 0};
    uint64_t count[kReceivers] = {0, 0};
    bool ordered = true; // per receiver, every sample later than the one before
    bool contiguous = true; // per receiver, no sample skipped

    void take(TestChannel& ch)
    {
        scratch.clear();
        drain(ch, scratch);
        for (const cd& s : scratch) {
            if (skipBlanked && s.re == 0.0 && s.im == 0.0)
                continue;
            const int r = int(s.im);
            if (r < 0 || r >= kReceivers) {
                ordered = false;
                continue;
            }
            const int64_t seq = int64_t(s.re);
            if (seq <= last[r])
                ordered = false;
            if (seq != last[r] + 1)
                contiguous = false;
            last[r] = seq;
            ++count[r];
        }
    }
};

} // namespace

TEST(VelmorStress, StreamingDeliversEverySampleOnceAndInOrder)
{
    MessageLog log;
    TestChannel channels[4];
    Velmor v;
    v.setReceivers(kReceivers);
    v.setTransmitters(kReceivers);
    for (int i = 0; i < 4; ++i)
        v.addChannel(&channels[i], i % kReceivers);
    v.start();

    const uint64_t total = 300000;
    std::atomic<bool> stop{false};
    uint64_t pushed[kReceivers] = {0, 0};
    std::thread driver([&] { drive(v, total, stop, pushed); });
    Seen seen[4];
    std::atomic<bool> hostDone{false};
    std::thread host([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < end) {
            bool all = true;
            for (int i = 0; i < 4; ++i) {
                seen[i].take(channels[i]);
                all = all && seen[i].count[i % kReceivers] >= total;
            }
            if (all)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        hostDone.store(true);
    });
    driver.join();
    host.join();
    v.stop();
    for (int i = 0; i < 4; ++i) {
        const int r = i % kReceivers;
        EXPECT_EQ(seen[i].count[r], total) << i;
        EXPECT_EQ(seen[i].count[1 - r], 0u) << i;
        EXPECT_TRUE(seen[i].ordered) << i;
        EXPECT_TRUE(seen[i].contiguous) << i;
    }
    EXPECT_EQ(log.count("Skip bytes:"), 0);
}

TEST(VelmorStress, ControlSpectraAndTransmitWhileStreaming)
{
    MessageLog log;
    TestChannel transmitter(4096);
    TestChannel churned[3];
    Velmor v;
    v.setReceivers(kReceivers);
    v.setTransmitters(kReceivers);
    v.setSpectrumSize(1024);
    v.addChannel(&transmitter, 0);
    v.start();

    std::atomic<bool> stop{false};
    uint64_t pushed[kReceivers] = {0, 0};
    std::thread driver([&] { drive(v, UINT64_MAX, stop, pushed); });

    // The host's audio threads: drain the churned channels.
    Seen seen[3];
    for (Seen& s : seen)
        s.skipBlanked = true; // the blankers switch on and off: ordered, not contiguous
    std::thread host([&] {
        while (!stop.load()) {
            for (int i = 0; i < 3; ++i)
                seen[i].take(churned[i]);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // The host's spectrum reader, from a thread of its own.
    std::atomic<int> spectraRead{0};
    std::thread reader([&] {
        std::vector<float> spectrum(1024);
        while (!stop.load()) {
            for (int r = 0; r < kReceivers; ++r)
                v.readSpectrumRx(r, spectrum.data(), 1024);
            ++spectraRead;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // One channel transmits numbered audio; the driver pulls it back with callbackTx.
    std::thread transmit([&] {
        std::vector<cd> audio(480);
        uint64_t next = 1;
        while (!stop.load()) {
            for (cd& s : audio)
                s = cd(double(next++), 0.0);
            transmitter.transmit(audio.data(), 480);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    bool txOrdered = true;
    uint64_t txSamples = 0;
    std::thread pull([&] {
        std::vector<cd> tx(512);
        double last = 0.0;
        while (!stop.load()) {
            if (!v.callbackTx(nullptr, tx.data(), 512, 0))
                txOrdered = false;
            for (const cd& s : tx) {
                if (s.re == 0.0)
                    continue; // pre-filling or run short
                if (s.re <= last)
                    txOrdered = false;
                last = s.re;
                ++txSamples;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    // The control thread: attach each churned channel to one receiver after another, switch
    // the blankers, set the pitch and the spectrum size.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int round = 0;
    while (std::chrono::steady_clock::now() < end) {
        for (int i = 0; i < 3; ++i) {
            v.removeChannel(&churned[i]);
            v.addChannel(&churned[i], (round + i) % kReceivers);
        }
        v.setNoiseBlancer(round % 2 == 0, round % kReceivers);
        v.setCwPitch(500.0 + round);
        if (round % 10 == 0)
            v.setSpectrumSize(round % 20 == 0 ? 512 : 1024);
        ++round;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    stop.store(true);
    driver.join();
    host.join();
    reader.join();
    transmit.join();
    pull.join();
    v.stop();

    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(seen[i].ordered) << i;
        EXPECT_GT(seen[i].count[0] + seen[i].count[1], 0u) << i;
        EXPECT_EQ(churned[i].cwPitch(), 500.0 + (round - 1)) << i;
    }
    EXPECT_GT(round, 10);
    EXPECT_GT(spectraRead.load(), 0);
    EXPECT_TRUE(txOrdered);
    EXPECT_GT(txSamples, 0u);
    EXPECT_GT(pushed[0], 0u);
}
