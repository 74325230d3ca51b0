// The receive chain block by block: the input limit against the resampler's real output, which
// stages each mode runs, the fixed gain, the volume ramp and the clip.
#include "channelprobe.h"
#include "engine/dspchannel.h"
#include "engine/receivechain.h"
#include "support/signals.h"
#include "support/streaming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using cd = Zelvaro::complex<double>;
using namespace teststream;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ReceiveChain, InputLimitKeepsTheOutputWithinOneBlock)
{
    const struct {
        double src, dst;
        int limit;
    } cases[] = {
        {192000.0, 48000.0, 16384}, {48000.0, 48000.0, 16384}, {8000.0, 48000.0, 2730},
        {24000.0, 48000.0, 8192},   {44100.0, 48000.0, 15052}, {1.0, 48000.0, 0},
        {0.0, 48000.0, 16384},      {kNaN, 48000.0, 16384},    {48000.0, -1.0, 16384},
    };
    for (const auto& k : cases)
        EXPECT_EQ(ReceiveChain::inputLimit(k.src, k.dst), k.limit) << k.src << " " << k.dst;

    // The resampler itself, fed blocks of the limit: never more than one output block.
    for (double src : {8000.0, 24000.0, 44100.0, 11025.0}) {
        Resampler64f resampler;
        resampler.setRates(src, 48000.0);
        const int n = ReceiveChain::inputLimit(src, 48000.0);
        std::vector<cd> in = testsig::tone(n, 1000.0, src);
        std::vector<cd> out(ReceiveChain::BlockSize + 64);
        int most = 0;
        for (int block = 0; block < 20; ++block) {
            int m = 0;
            ASSERT_TRUE(resampler.process(in.data(), out.data(), n, m));
            most = std::max(most, m);
        }
        EXPECT_LE(most, ReceiveChain::BlockSize) << src;
        EXPECT_GE(most, ReceiveChain::BlockSize - int(48000.0 / src) - 1) << src;
    }
}

bool same(const std::vector<cd>& a, const std::vector<cd>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].re != b[i].re || a[i].im != b[i].im)
            return false;
    return true;
}

// Runs one block of `in` through the chain of a channel at 48 kHz in and out.
std::vector<cd> runChain(DspChannel& c, const std::vector<cd>& in, int mode)
{
    ReceiveChain& rx = DspChannelProbe::rx(c);
    std::copy(in.begin(), in.end(), rx.work.begin());
    const int m = rx.run(int(in.size()), mode, 48000.0, 48000.0);
    return std::vector<cd>(rx.output.begin(), rx.output.begin() + m);
}

// Which stages each mode runs: two channels that differ only in the AGC's fixed gain (or only
// in the notch) give the same block exactly when the mode skips that stage.
TEST(ReceiveChain, EachModeRunsItsStages)
{
    const struct {
        int mode;
        bool agc, notch;
    } cases[] = {
        {0, true, true},   {1, true, true},   {2, true, true},  {3, true, true},
        {4, true, true},   {5, true, false},  {6, false, false}, {7, false, false},
        {9, true, false},  {-1, true, false},
    };
    std::vector<cd> in = testsig::tone(4096, 1500.0, 48000.0, 0.01);
    addInto(in, testsig::noise(4096, 0.001, 3));
    for (const auto& k : cases) {
        std::unique_ptr<DspChannel> c[4];
        for (auto& channel : c) {
            channel = std::make_unique<DspChannel>();
            channel->setSrcSampleRate(48000.0);
            channel->setMode(k.mode);
            channel->setAgcEnabled(false);
            channel->setAgcMaxGain(0.0);
        }
        c[1]->setAgcMaxGain(20.0);
        c[3]->setAutoNotch(true);
        std::vector<cd> out[4];
        for (int i = 0; i < 4; ++i)
            for (int block = 0; block < 4; ++block)
                out[i] = runChain(*c[i], in, k.mode);
        ASSERT_FALSE(out[0].empty());
        EXPECT_EQ(!same(out[0], out[1]), k.agc) << "mode " << k.mode;
        EXPECT_EQ(!same(out[2], out[3]), k.notch) << "mode " << k.mode;
        EXPECT_TRUE(same(out[0], out[2])) << "mode " << k.mode;
    }
}

TEST(ReceiveChain, GainAndVolumeRamp)
{
    DspChannel c;
    ReceiveChain& rx = DspChannelProbe::rx(c);
    rx.volumeGain = 0.0; // as start leaves it
    rx.volumeTarget = 1.0;
    const int m = 100;
    std::fill(rx.output.begin(), rx.output.begin() + m, cd(0.5, -0.25));
    rx.level(m, ReceiveChain::Gain);
    const double expected[] = {0.05, 0.0975, 0.142625};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(rx.output[size_t(i)].re, 0.5 * 0.7 * expected[i], 1e-15) << i;
        EXPECT_NEAR(rx.output[size_t(i)].im, -0.25 * 0.7 * expected[i], 1e-15) << i;
    }
    // The k-th sample is scaled by 1 - 0.95^k.
    EXPECT_NEAR(rx.output[99].re, 0.35 * (1.0 - std::pow(0.95, 100)), 1e-12);
    EXPECT_NEAR(rx.volumeGain, 1.0 - std::pow(0.95, 100), 1e-12);

    std::fill(rx.output.begin(), rx.output.begin() + m, cd(0.5, -0.25));
    rx.volumeGain = 1.0;
    rx.level(m, ReceiveChain::WfmGain);
    EXPECT_NEAR(rx.output[50].re, 0.1, 1e-15);
}

// The last stage: re and im within [-1, 1], a NaN part at -1. The limiter ahead of the clip
// only starts to lower a first loud sample, by its 10 ms attack.
TEST(ReceiveChain, ClipsEveryComponent)
{
    DspChannel c;
    ReceiveChain& rx = DspChannelProbe::rx(c);
    rx.volumeGain = rx.volumeTarget = 1.0;
    rx.output[0] = cd(3.0, -0.5);
    rx.level(1, 1.0);
    EXPECT_EQ(rx.output[0].re, 1.0);
    EXPECT_NEAR(rx.output[0].im, -0.5, 0.002);

    rx.output[0] = cd(kNaN, 0.2);
    rx.output[1] = cd(-7.0, 0.2);
    rx.level(2, 1.0);
    EXPECT_EQ(rx.output[0].re, -1.0);
    EXPECT_NEAR(rx.output[0].im, 0.2, 0.002);
    EXPECT_EQ(rx.output[1].re, -1.0);

    // Nothing of the NaN stays behind.
    std::fill(rx.output.begin(), rx.output.begin() + 1000, cd(0.1, 0.1));
    rx.level(1000, 1.0);
    EXPECT_TRUE(std::isfinite(rx.output[999].re));
    EXPECT_GT(rx.output[999].re, 0.09);
}

} // namespace
