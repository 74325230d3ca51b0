// Two faults the soak run found, each alone: a stop that must end a process call whose ring a
// producer faster than the chain (a 2.4 MHz stream) keeps full, and an engine that drops a
// transmit buffer while a channel transmits into it (a use after free under ASan). The third,
// setters starved by such a process call, needs the soak's load to show.
#include "engine/dspchannel.h"
#include "engine/velmor.h"
#include "plugin/host/channelsinkabstract.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using cd = Zelvaro::complex<double>;
using Clock = std::chrono::steady_clock;

class NullSink : public ChannelSinkAbstract
{
public:
    void writeAudio(cd*, int) override { blocks.fetch_add(1); }
    void setSmeter(Real) override {}
    std::atomic<long> blocks{0};
};

// A channel at 2.4 MHz in wide FM, a writer keeping its ring full and a thread inside process.
struct Flooded {
    DspChannel ch;
    NullSink sink;
    std::atomic<bool> done{false};
    std::atomic<bool> inProcess{false};
    std::atomic<int> processReturns{0};
    std::thread writer, processor;

    Flooded()
    {
        ch.setSrcSampleRate(2400000.0);
        ch.setMode(7);
        ch.start(&sink);
        writer = std::thread([this] {
            std::vector<cd> block(16384, cd(0.5, 0.5));
            while (!done.load())
                if (!ch.inputBuffer()->write(block.data(), uint(block.size())))
                    std::this_thread::yield();
        });
        // Full before process starts, so that it finds a backlog at once.
        while (ch.inputBuffer()->freeSpace() > 16384)
            std::this_thread::yield();
        processor = std::thread([this] {
            while (!done.load()) {
                inProcess.store(true);
                ch.process();
                inProcess.store(false);
                processReturns.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        while (sink.blocks.load() < 3)
            std::this_thread::yield();
    }
    ~Flooded()
    {
        done.store(true);
        ch.stop();
        writer.join();
        processor.join();
    }
};

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

TEST(Faults, StopEndsAProcessCallThatNeverRunsDry)
{
    Flooded f;
    const int before = f.processReturns.load();
    ASSERT_TRUE(f.inProcess.load()); // the ring stays full: process is still draining
    f.ch.stop();
    const auto start = Clock::now();
    while (f.processReturns.load() == before && secondsSince(start) < 10.0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(f.processReturns.load(), before);
}

TEST(Faults, TransmitBufferDroppedWhileAChannelTransmits)
{
    Velmor v;
    v.setReceivers(2);
    v.setTransmitters(2);
    DspChannel ch;
    v.addChannel(&ch, 1);
    std::atomic<bool> done{false};
    std::thread transmitter([&] {
        std::vector<cd> audio(4800, cd(0.5, 0.0));
        while (!done.load()) {
            ch.transmit(audio.data(), int(audio.size()));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // Shrinking takes the buffer from the channel, then deletes it: a transmit under way must
    // have finished writing into it by then.
    for (int i = 0; i < 200; ++i) {
        v.setTransmitters(1);
        EXPECT_EQ(ch.txBuffer(), nullptr);
        v.setTransmitters(2);
        v.removeChannel(&ch);
        v.addChannel(&ch, 1);
    }
    done.store(true);
    transmitter.join();
    v.removeChannel(&ch);
}

} // namespace
