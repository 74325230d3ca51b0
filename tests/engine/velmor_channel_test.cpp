// The engine and the real channel together, as a host runs them: IQ pushed through the
// engine's driver callback reaches an attached channel whole and comes out as demodulated
// audio; the channel's transmit samples come back through the transmit callback.
#include "engine/dspchannel.h"
#include "support/hostdoubles.h"
#include "support/signals.h"
#include "support/streaming.h"
#include "velmortesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using velmortest::cd;
using velmortest::eventually;

constexpr double kIn = 192000.0;
constexpr double kOut = 48000.0;
constexpr double kStation = -30000.0;

TEST(VelmorWithChannel, AmStationPushedThroughTheDriverCallbackIsHeard)
{
    Velmor engine;
    engine.setReceivers(1);
    engine.setSrcSampleRate(0, kIn);
    engine.setDstSampleRate(0, kOut);

    DspChannel channel;
    engine.addChannel(&channel, 0);
    EXPECT_EQ(channel.srcSampleRate(), kIn);
    EXPECT_EQ(channel.dstSampleRate(), kOut);
    channel.setMode(0);
    channel.setFrequency(kStation);
    channel.setFilter(-4000.0, 4000.0);
    channel.setAgcMode(4);
    RecordingSink sink;
    channel.start(&sink);
    engine.start();

    // Two seconds of a 1 kHz AM tone, pushed in driver-sized blocks while a host thread runs
    // the channel's process.
    const std::vector<cd> in = testsig::amSignal(int(2 * kIn), kIn, kStation, 1000.0, 0.5, 0.2);
    std::atomic<bool> done{false};
    std::thread host([&] {
        while (!done.load()) {
            channel.process();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const int block = 16384;
    for (size_t at = 0; at < in.size(); at += block) {
        std::vector<cd> b(in.begin() + long(at),
                          in.begin() + long(std::min(in.size(), at + size_t(block))));
        ASSERT_TRUE(eventually(
            [&] { return engine.callbackRx(b.data(), nullptr, int(b.size()), 0); }));
    }
    // The receiver thread and the channel each keep back fewer than 50 samples; everything
    // else comes out at a quarter of the rate.
    const size_t expectedAudio = (in.size() - 2 * 49) / 4 - 1;
    ASSERT_TRUE(eventually([&] { return sink.samples().size() >= expectedAudio; }));
    done = true;
    host.join();
    engine.removeChannel(&channel);
    engine.stop();

    const std::vector<cd> out = sink.samples();
    EXPECT_LE(out.size(), in.size() / 4);
    const int from = int(out.size() / 2), to = int(out.size());
    EXPECT_NEAR(teststream::crossingFrequency(out, from, to, kOut), 1000.0, 0.5);
    // The AGC holds the peak at 1 and the DC blockers remove the carrier: a sine of about 0.7.
    EXPECT_NEAR(teststream::componentAmplitude(out, from, to, 1000.0, kOut, true), 0.7, 0.07);
    EXPECT_LE(teststream::maxComponent(out, size_t(from)), 1.0);
    EXPECT_FALSE(sink.levels().empty());
}

TEST(VelmorWithChannel, ChannelTransmitReachesTheTransmitCallback)
{
    Velmor engine;
    engine.setReceivers(1);
    engine.setTransmitters(1);
    DspChannel channel;
    engine.addChannel(&channel, 0); // the engine's transmit buffer, pre-fill 0.2 s at 48 kHz
    channel.setMode(4);             // USB: the audio's real part on the I rail
    RecordingSink sink;
    channel.start(&sink);
    engine.start();

    // 0.5 s of a 1 kHz tone from the host's audio.
    std::vector<cd> audio = testsig::tone(24000, 1000.0, 48000.0, 0.5);
    for (cd& s : audio)
        s.im = 0.0;
    channel.transmit(audio.data(), int(audio.size()));

    std::vector<cd> tx(480), got;
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(engine.callbackTx(nullptr, tx.data(), int(tx.size()), 0));
        got.insert(got.end(), tx.begin(), tx.end());
    }
    engine.stop();
    engine.removeChannel(&channel);

    // Modulated, nonzero, finite and clipped to the unit square.
    double peak = 0.0;
    for (const cd& s : got) {
        ASSERT_TRUE(std::isfinite(s.re) && std::isfinite(s.im));
        ASSERT_LE(std::abs(s.re), 1.0);
        ASSERT_LE(std::abs(s.im), 1.0);
        peak = std::max(peak, std::abs(s.re) + std::abs(s.im));
    }
    EXPECT_GT(peak, 0.1);
}

} // namespace
