// The channel's transmit path: the rate rule, the latency, every mode's modulation and gain, the
// clip, long blocks in pieces, bad arguments and the reset.
#include "channelprobe.h"
#include "channeltest.h"
#include "engine/dspchannel.h"
#include "engine/transmitpath.h"
#include "ringprobe.h"
#include "support/messagelog.h"
#include "support/signals.h"
#include "support/streaming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace {

using channeltest::cd;
using namespace teststream;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Everything queued in buf.
std::vector<cd> queued(SmartBufferEvent& buf)
{
    return channeltest::drain(buf, RingProbe::queued(buf));
}

TEST(TransmitPath, RateFollowsTheInputRate)
{
    const struct {
        double input, rate;
    } cases[] = {
        {192000.0, 48000.0}, {2500000.0, 39062.5}, {48000.9, 48000.0}, {1.0, 39062.5},
        {0.0, 48000.0},      {-96000.0, 48000.0},  {96000.5, 48000.0}, {44100.0, 39062.5},
        {kNaN, 39062.5},     {kInf, 39062.5},      {-kInf, 39062.5},   {1e10, 39062.5},
        {2147483647.5, 39062.5}, {-2147483648.5, 39062.5},
    };
    for (const auto& k : cases)
        EXPECT_EQ(TransmitPath::rateFor(k.input), k.rate) << k.input;

    DspChannel c;
    EXPECT_EQ(c.txSampleRate(), 48000.0); // never set
    c.setTxSampleRate(39062.5);           // ignored
    EXPECT_EQ(c.txSampleRate(), 48000.0);
    c.setSrcSampleRate(2500000.0);
    EXPECT_EQ(c.txSampleRate(), 39062.5);
    const FastFir64f& usb = DspChannelProbe::tx(c).txFilterUsb;
    EXPECT_DOUBLE_EQ(FirBand::lowOf(usb), 50.0 / 39062.5);
    EXPECT_DOUBLE_EQ(FirBand::highOf(usb), 2700.0 / 39062.5);
    c.setSrcSampleRate(192000.0);
    EXPECT_EQ(c.txSampleRate(), 48000.0);
    c.setSrcSampleRate(1.0);
    EXPECT_EQ(c.txSampleRate(), 39062.5);
}

TEST(TransmitPath, LatencySetsThePreFill)
{
    const struct {
        double input;
        ushort ms;
        uint threshold;
    } cases[] = {
        {192000.0, 100, 4800},  {2500000.0, 900, 35156}, {2500000.0, 50, 1953},
        {192000.0, 20, 2400},   {192000.0, 1000, 43200}, {192000.0, 65535, 43200},
    };
    for (const auto& k : cases) {
        SmartBufferEvent buf(131072);
        DspChannel c;
        c.setSrcSampleRate(k.input);
        c.setTxBuffer(&buf);
        EXPECT_EQ(c.txBuffer(), &buf);
        c.setTxLatency(k.ms);
        EXPECT_EQ(RingProbe::threshold(buf), k.threshold) << k.input << " " << k.ms;
    }
    DspChannel c;
    c.setTxLatency(100); // no buffer: nothing
    c.resetTx();
}

// One block per mode at 48,000 Hz, a real 1 kHz tone (re only) of amplitude a.
std::vector<cd> transmitTone(int mode, double a, int count = 4800)
{
    SmartBufferEvent buf(131072);
    DspChannel c;
    c.setMode(mode);
    c.setTxBuffer(&buf);
    buf.setThreshold(0);
    std::vector<cd> audio = testsig::tone(count, 1000.0, 48000.0, a);
    for (cd& s : audio)
        s.im = 0.0;
    c.transmit(audio.data(), count);
    return queued(buf);
}

TEST(TransmitPath, ModesWithoutModulationWriteZeros)
{
    for (int mode : {5, 6, 7, 9, -1}) {
        const std::vector<cd> out = transmitTone(mode, 0.5);
        EXPECT_EQ(out.size(), 4800u) << mode;
        EXPECT_EQ(maxComponent(out), 0.0) << mode;
    }
}

// Sidebands and DSB: the filter's band at 10^e. A real cosine of amplitude a has a components of
// a / 2 at +-1 kHz; LSB keeps -1 kHz, USB +1 kHz, DSB both.
TEST(TransmitPath, SidebandsLandOnTheirSide)
{
    const double a = 0.4;
    const struct {
        int mode;
        double minus, plus;
    } cases[] = {
        {3, a / 2 * std::pow(10.0, 0.1495), 0.0},
        {4, 0.0, a / 2 * std::pow(10.0, 0.1495)},
        {2, a / 2 * std::pow(10.0, -0.1505), a / 2 * std::pow(10.0, -0.1505)},
    };
    for (const auto& k : cases) {
        const std::vector<cd> out = transmitTone(k.mode, a);
        ASSERT_EQ(out.size(), 4800u);
        for (double f : {-1000.0, 1000.0}) {
            std::complex<double> sum = 0.0;
            for (size_t n = 1000; n < out.size(); ++n)
                sum += std::complex<double>(out[n].re, out[n].im)
                    * std::polar(1.0, -2.0 * testsig::kPi * f * double(n) / 48000.0);
            const double amplitude = std::abs(sum) / double(out.size() - 1000);
            const double expected = f < 0 ? k.minus : k.plus;
            EXPECT_NEAR(amplitude, expected, 0.01) << "mode " << k.mode << " at " << f;
        }
    }
    EXPECT_NEAR(std::pow(10.0, 0.1495), 1.4109, 1e-4);
}

// A silent block in AM is a steady carrier of 0.5 on both components before the filter, so
// 0.5 x 10^-0.1305 after it (the filter passes DC with unit gain, sign inverted).
TEST(TransmitPath, AmCarrierOfASilentBlock)
{
    for (int mode : {0, 1}) {
        const std::vector<cd> out = transmitTone(mode, 0.0);
        const double carrier = 0.5 * std::pow(10.0, -0.1305);
        EXPECT_NEAR(carrier, 0.3703, 1e-4);
        for (size_t n = 1000; n < out.size(); n += 500) {
            EXPECT_NEAR(std::fabs(out[n].re), carrier, 1e-3) << n;
            EXPECT_NEAR(std::fabs(out[n].im), carrier, 1e-3) << n;
        }
    }
    // Full modulation depth: a tone of 1 swings the carrier between 0 and 2 x carrier.
    const std::vector<cd> out = transmitTone(0, 1.0);
    double lo = 1.0, hi = 0.0;
    for (size_t n = 1000; n < out.size(); ++n) {
        lo = std::min(lo, std::fabs(out[n].re));
        hi = std::max(hi, std::fabs(out[n].re));
    }
    EXPECT_NEAR(hi, 2 * 0.5 * std::pow(10.0, -0.1305), 0.02);
    EXPECT_NEAR(lo, 0.0, 0.02);
}

TEST(TransmitPath, ClipsToUnity)
{
    const std::vector<cd> out = transmitTone(4, 5.0);
    EXPECT_EQ(maxComponent(out), 1.0);
    int clipped = 0;
    for (const cd& s : out)
        clipped += (s.re == 1.0 || s.re == -1.0) ? 1 : 0;
    EXPECT_GT(clipped, 1000);
}

// At 48,000 Hz the resampler copies: m = count. A block longer than txWork goes out whole, in
// pieces, the same stream as two calls of half the length.
TEST(TransmitPath, LongBlocksAreWrittenWhole)
{
    SmartBufferEvent whole(131072), halves(131072);
    DspChannel a, b;
    a.setMode(4);
    b.setMode(4);
    a.setTxBuffer(&whole);
    b.setTxBuffer(&halves);
    std::vector<cd> audio = testsig::tone(20000, 1000.0, 48000.0, 0.3);
    a.transmit(audio.data(), 20000);
    b.transmit(audio.data(), 10000);
    b.transmit(audio.data() + 10000, 10000);
    EXPECT_EQ(RingProbe::queued(whole), 20000u);
    const std::vector<cd> one = queued(whole), two = queued(halves);
    ASSERT_EQ(two.size(), 20000u);
    expectNearStream(one, two, 1e-9);

    // At 39,062.5 Hz every sample is resampled once: 20,000 in, 20,000 x 39062.5 / 48000 out.
    SmartBufferEvent reduced(131072);
    DspChannel c;
    c.setSrcSampleRate(2500000.0);
    c.setMode(2);
    c.setTxBuffer(&reduced);
    c.transmit(audio.data(), 20000);
    EXPECT_NEAR(double(RingProbe::queued(reduced)), 20000 * 39062.5 / 48000.0, 1.0);
}

TEST(TransmitPath, BadArgumentsWriteNothing)
{
    MessageLog log;
    SmartBufferEvent buf(1024);
    DspChannel c;
    c.setMode(4);
    c.setTxBuffer(&buf);
    std::vector<cd> audio(100, cd(0.1, 0.1));
    c.transmit(nullptr, 100);
    c.transmit(audio.data(), 0);
    c.transmit(audio.data(), -5);
    EXPECT_EQ(RingProbe::queued(buf), 0u);
    EXPECT_EQ(log.count("Incorrect input parameters!"), 3);

    // A block larger than the buffer's room is dropped whole, silently.
    log.clear();
    std::vector<cd> big(2000, cd(0.1, 0.1));
    c.transmit(big.data(), 2000);
    EXPECT_EQ(RingProbe::queued(buf), 0u);
    EXPECT_EQ(log.size(), 0);
}

TEST(TransmitPath, ResetEmptiesTheBufferAndRestartsTheStream)
{
    SmartBufferEvent buf(131072);
    DspChannel c;
    c.setMode(3);
    c.setTxBuffer(&buf);
    std::vector<cd> audio = testsig::tone(3000, 1000.0, 48000.0, 0.3);
    c.transmit(audio.data(), 3000);
    const std::vector<cd> first = queued(buf);
    c.transmit(audio.data(), 3000);
    c.resetTx();
    EXPECT_EQ(RingProbe::queued(buf), 0u);
    c.transmit(audio.data(), 3000);
    expectSameStream(queued(buf), first);
}

} // namespace
