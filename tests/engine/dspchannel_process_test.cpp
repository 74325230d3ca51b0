// The channel's process: block sizes and sink calls, the IQ tap, upsampling channels, and every
// mode end to end on synthetic IQ at 192 kHz, with the S-meter.
#include "channelprobe.h"
#include "channeltest.h"
#include "engine/dspchannel.h"
#include "ringprobe.h"
#include "support/hostdoubles.h"
#include "support/signals.h"
#include "support/streaming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace {

using channeltest::cd;
using channeltest::makeChannel;
using channeltest::push;
using namespace teststream;

constexpr double kIn = 192000.0;
constexpr double kOut = 48000.0;
constexpr double kStation = 25000.0; // tuning offset of the station in the test signals

// Sequence-numbered samples, n = first ...
std::vector<cd> numbered(int first, int n)
{
    std::vector<cd> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = cd(1e-6 * (first + i), -1e-6 * (first + i));
    return v;
}

// Complex amplitude of y at f Hz (positive or negative) over [from, to).
double complexAmplitude(const std::vector<cd>& y, size_t from, size_t to, double f, double rate)
{
    std::complex<double> sum = 0.0;
    for (size_t n = from; n < to; ++n)
        sum += std::complex<double>(y[n].re, y[n].im)
            * std::polar(1.0, -2.0 * testsig::kPi * f * double(n) / rate);
    return std::abs(sum) / double(to - from);
}

double db(double ratio)
{
    return 20.0 * std::log10(ratio);
}

TEST(DspChannelProcess, DrainsInBlocksOf50To16384)
{
    const struct {
        int queued;
        std::vector<int> blocks;
        unsigned left;
    } cases[] = {
        {49, {}, 49},
        {50, {50}, 0},
        {16433, {16384}, 49},
        {40000, {16384, 16384, 7232}, 0},
    };
    RecordingSink sink;
    auto c = makeChannel(kOut, kOut, 4);
    for (const auto& k : cases) {
        c->stop();
        sink.clear();
        c->start(&sink);
        ASSERT_TRUE(push(*c, numbered(0, k.queued)));
        c->process();
        EXPECT_EQ(sink.counts(), k.blocks) << k.queued;
        EXPECT_EQ(sink.levels().size(), k.blocks.size()) << k.queued;
        EXPECT_EQ(c->inputBuffer()->available(), k.left) << k.queued;
    }

    // Stopped: the ring stays as it is.
    c->stop();
    sink.clear();
    push(*c, numbered(0, 1000));
    const unsigned before = c->inputBuffer()->available();
    c->process();
    EXPECT_EQ(c->inputBuffer()->available(), before);
    EXPECT_TRUE(sink.counts().empty());
}

TEST(DspChannelProcess, TheTapHoldsTheRawBlocksInOrder)
{
    RecordingSink sink;
    auto c = makeChannel(kIn, kOut, 4);
    c->setFrequency(kStation); // the mixer changes work; the tap must see the blocks before it
    std::shared_ptr<SmartBufferEvent> tap = c->iqBuffer();
    EXPECT_EQ(tap, c->iqBuffer());
    c->start(&sink);
    const std::vector<cd> in = numbered(1, 12000);
    push(*c, std::vector<cd>(in.begin(), in.begin() + 5000));
    c->process();
    push(*c, std::vector<cd>(in.begin() + 5000, in.end()));
    c->process();
    EXPECT_EQ(sink.counts(), std::vector<int>({1250, 1750}));
    ASSERT_EQ(RingProbe::queued(*tap), 12000u);
    std::vector<cd> out(12000);
    c->iqBuffer()->read(out.data(), 12000);
    expectSameStream(out, in);
}

// Upsampling channels take only as many inputs per block as give at most 16,384 outputs, and
// deliver the tone at its frequency.
TEST(DspChannelProcess, UpsamplingChannelsDeliverCorrectAudio)
{
    for (double src : {8000.0, 24000.0}) {
        RecordingSink sink;
        auto c = makeChannel(src, kOut, 4);
        c->setFilter(100.0, 3000.0);
        c->setAgcMode(4);
        c->start(&sink);
        const int len = int(src) * 2;
        ASSERT_TRUE(push(*c, testsig::tone(len, 1000.0, src, 0.3)));
        c->process();
        const std::vector<int> counts = sink.counts();
        ASSERT_FALSE(counts.empty());
        int total = 0;
        for (int n : counts) {
            EXPECT_LE(n, 16384);
            total += n;
        }
        EXPECT_LT(c->inputBuffer()->available(), 50u);
        EXPECT_NEAR(total, len * kOut / src, kOut / src);
        const std::vector<cd> out = sink.samples();
        const size_t half = out.size() / 2;
        EXPECT_NEAR(crossingFrequency(out, int(half), int(out.size()), kOut), 1000.0, 0.5) << src;
        EXPECT_NEAR(complexAmplitude(out, half, out.size(), 1000.0, kOut), 0.7, 0.07) << src;
    }

    // At the construction rate of 1 Hz not even 50 inputs fit one output block: nothing drained.
    RecordingSink sink;
    DspChannel c;
    c.start(&sink);
    push(c, numbered(0, 1000));
    c.process();
    EXPECT_EQ(c.inputBuffer()->available(), 1000u);
    EXPECT_TRUE(sink.counts().empty());
}

struct ModeRun {
    std::vector<cd> out;
    std::vector<Real> levels;
};

// Runs `seconds` of `in` (at 192 kHz, station at kStation) through a channel in `mode`.
ModeRun runMode(int mode, const std::vector<cd>& in, double low, double high, int agcMode = 4)
{
    RecordingSink sink;
    auto c = makeChannel(kIn, kOut, mode);
    c->setFrequency(kStation);
    c->setFilter(low, high);
    c->setAgcMode(agcMode);
    c->start(&sink);
    channeltest::pushAndProcess(*c, in, 4096);
    return {sink.samples(), sink.levels()};
}

// With the AGC holding the peak at its 0 dB target, the fixed gain 0.7 sets the level: a steady
// tone comes out with a magnitude near 0.7.
TEST(DspChannelModes, SidebandsKeepTheirSideAndRejectTheOther)
{
    const double len = 2 * kIn;
    const struct {
        int mode;
        double low, high, wanted;
    } cases[] = {{4, 100.0, 3000.0, 1000.0}, {3, -3000.0, -100.0, -1000.0}};
    for (const auto& k : cases) {
        const ModeRun on = runMode(k.mode,
            testsig::tone(int(len), kStation + k.wanted, kIn, 0.2), k.low, k.high);
        const size_t from = on.out.size() / 2, to = on.out.size();
        const double level = complexAmplitude(on.out, from, to, k.wanted, kOut);
        EXPECT_NEAR(level, 0.7, 0.07) << k.mode;
        EXPECT_LT(complexAmplitude(on.out, from, to, -k.wanted, kOut), level * 1e-3) << k.mode;

        // The other sideband at a fixed gain (AGC off, 0 dB): only the stop band lets it through.
        RecordingSink sink, sinkWanted;
        for (bool wanted : {true, false}) {
            auto c = makeChannel(kIn, kOut, k.mode);
            c->setFrequency(kStation);
            c->setFilter(k.low, k.high);
            c->setAgcEnabled(false);
            c->setAgcMaxGain(0.0);
            c->start(wanted ? &sinkWanted : &sink);
            channeltest::pushAndProcess(*c,
                testsig::tone(int(kIn), kStation + (wanted ? k.wanted : -k.wanted), kIn, 0.1),
                4096);
        }
        const std::vector<cd> w = sinkWanted.samples(), u = sink.samples();
        const double pass = complexAmplitude(w, w.size() / 2, w.size(), k.wanted, kOut);
        const double stop = complexAmplitude(u, u.size() / 2, u.size(), -k.wanted, kOut);
        // 0.1 x the resamplers' DC gain (about 2.75) x 0.7.
        EXPECT_NEAR(pass, 0.1 * 2.75 * 0.7, 0.02) << k.mode;
        EXPECT_GT(db(pass / stop), 80.0) << k.mode << " rejection " << db(pass / stop) << " dB";
    }
}

TEST(DspChannelModes, AmAndSamRecoverTheModulation)
{
    const std::vector<cd> in = testsig::amSignal(int(2 * kIn), kIn, kStation, 1000.0, 0.5, 0.2);
    for (int mode : {0, 1}) {
        const ModeRun r = runMode(mode, in, -4000.0, 4000.0);
        const size_t from = r.out.size() / 2;
        EXPECT_NEAR(crossingFrequency(r.out, int(from), int(r.out.size()), kOut), 1000.0, 0.5)
            << mode;
        const double tone = componentAmplitude(r.out, int(from), int(r.out.size()), 1000.0, kOut,
                                               true);
        // The AGC holds the peak at 1 and the DC blockers remove the carrier: a sine of 0.7.
        EXPECT_NEAR(tone, 0.7, 0.07) << mode;
        EXPECT_LE(maxComponent(r.out, from), 1.0) << mode;
    }
}

TEST(DspChannelModes, NfmRecoversTheTone)
{
    const std::vector<cd> in = testsig::fmSignal(int(2 * kIn), kIn, kStation, 1000.0, 3000.0, 0.2);
    const ModeRun r = runMode(6, in, -6000.0, 6000.0);
    const size_t from = r.out.size() / 2;
    EXPECT_NEAR(crossingFrequency(r.out, int(from), int(r.out.size()), kOut), 1000.0, 0.5);
    // 3 kHz deviation is 3000 x 0.9 / 10000 = 0.27 of the demodulator's full scale, x 0.7 without
    // AGC: at most 0.189, less the gentle post filter's loss at 1 kHz.
    const double a = componentAmplitude(r.out, int(from), int(r.out.size()), 1000.0, kOut, true);
    EXPECT_LT(a, 0.19);
    EXPECT_GT(a, 0.09);
}

// Wide FM at 192 kHz with equal deviation at 1 kHz and 8 kHz: the 50 us de-emphasis lowers
// 8 kHz against 1 kHz by |1 + j 2 pi 1000 tau| / |1 + j 2 pi 8000 tau|.
TEST(DspChannelModes, WfmWithDeEmphasis)
{
    std::vector<double> amplitude;
    for (double fm : {1000.0, 8000.0}) {
        const std::vector<cd> in = testsig::fmSignal(int(kIn), kIn, 0.0, fm, 20000.0, 0.5);
        RecordingSink sink;
        auto c = makeChannel(kIn, kOut, 7);
        c->start(&sink);
        channeltest::pushAndProcess(*c, in, 4096);
        const std::vector<cd> out = sink.samples();
        const size_t from = out.size() / 2;
        amplitude.push_back(componentAmplitude(out, int(from), int(out.size()), fm, kOut, true));
        EXPECT_NEAR(crossingFrequency(out, int(from), int(out.size()), kOut), fm, 1.0);
    }
    const double tau = 50e-6, w1 = 2 * testsig::kPi * 1000.0 * tau, w8 = 2 * testsig::kPi * 8000.0 * tau;
    const double expected = std::sqrt(1 + w1 * w1) / std::sqrt(1 + w8 * w8);
    EXPECT_NEAR(amplitude[1] / amplitude[0], expected, expected * 0.05);
}

TEST(DspChannelModes, CwMovesTheCarrierToThePitch)
{
    const std::vector<cd> in = testsig::tone(int(2 * kIn), kStation, kIn, 0.2);
    const ModeRun r = runMode(5, in, -250.0, 250.0);
    const size_t from = r.out.size() / 2;
    EXPECT_NEAR(complexAmplitude(r.out, from, r.out.size(), 700.0, kOut), 0.7, 0.07);
}

// The S-meter is measured before the AGC: an input step of 20 dB moves it by 20 dB.
TEST(DspChannelModes, SMeterFollowsAnInputStep)
{
    RecordingSink sink;
    auto c = makeChannel(kIn, kOut, 4);
    c->setFrequency(kStation);
    c->start(&sink);
    for (double a : {0.01, 0.1}) {
        // 300 blocks of 4,096 inputs: the meter's per-block smoothing settles well within them.
        const std::vector<cd> in = testsig::tone(300 * 4096, kStation + 1000.0, kIn, a);
        channeltest::pushAndProcess(*c, in, 4096);
    }
    const std::vector<Real> levels = sink.levels();
    ASSERT_EQ(levels.size(), 600u);
    EXPECT_NEAR(levels[599] - levels[299], 20.0, 0.1);
}

} // namespace
