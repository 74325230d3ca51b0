// Look-ahead AGC: coefficients, clamps, look-ahead lag, attack before the loud sample leaves,
// hang and decay, manual gain, and stream invariance.
#include "blocks/lookaheadagc.h"
#include "support/signals.h"
#include "support/streaming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using cd = Zelvaro::complex<double>;

struct LookaheadAgc64fProbe {
    const LookaheadAgc64f& a;
    bool enabled() const { return a.enabled; }
    double attackMs() const { return a.attackMs; }
    double decayMs() const { return a.decayMs; }
    double maxGainDb() const { return a.maxGainDb; }
    double minGainDb() const { return a.minGainDb; }
    double manualGainDb() const { return a.manualGainDb; }
    uint32_t hangMs() const { return a.hangMs; }
    uint32_t delayLength() const { return a.delayLength; }
    double attackCoef() const { return a.attackCoef; }
    double attackRest() const { return a.attackRest; }
    double decayCoef() const { return a.decayCoef; }
    double decayRest() const { return a.decayRest; }
    double hangSec() const { return a.hangSec; }
    double minGain() const { return a.minGain; }
    double maxGain() const { return a.maxGain; }
    double manualGain() const { return a.manualGain; }
    double target() const { return a.target; }
    double gain() const { return a.gain; }
    double manualLevel() const { return a.manualLevel; }
    double manualCoef() const { return a.manualCoef; }
    double manualRest() const { return a.manualRest; }
    uint32_t mask() const { return a.mask; }
    uint32_t readIndex() const { return a.readIndex; }
    uint32_t writeIndex() const { return a.writeIndex; }
    uint32_t hangCounter() const { return a.hangCounter; }
    size_t lineSize() const { return a.delay.size(); }
};

namespace {

using teststream::expectSameStream;
using teststream::maxComponent;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The one-pole weights at 48000 Hz from their closed forms, 1 - exp(-1000 / (rate x time)),
// and their complements exp(-1000 / (rate x time)), for the default times: attack 1 ms (scaled
// by 0.01), decay 400 ms, manual smoothing 50 ms.
const double kAttackRest = std::exp(-1000.0 / (1.0 * 0.01 * 48000.0));
const double kDecayRest = std::exp(-1000.0 / (48000.0 * 400.0));
const double kManualRest = std::exp(-1000.0 / (48000.0 * 50.0));

// The receive configuration a channel gives its AGC in its default AGC mode.
void configureLikeChannel(LookaheadAgc64f& agc)
{
    agc.setSampleRate(48000.0);
    agc.setMinGain(-40.0);
    agc.setMaxGain(120.0);
    agc.setManualGain(120.0);
    agc.setDecay(800.0);
    agc.setHang(800);
    agc.setAttack(2.0);
}

// Index of the first sample whose parts are not both zero, or -1.
int firstNonZero(const std::vector<cd>& v)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i].re != 0.0 || v[i].im != 0.0)
            return int(i);
    return -1;
}

// Speech-like level changes: quiet, loud, quiet noise, then silence.
std::vector<cd> levelSteps()
{
    std::vector<cd> x;
    const struct { int len; double sigma; uint32_t seed; } parts[] = {
        {30000, 0.001, 1}, {20000, 0.5, 2}, {40000, 0.02, 3}, {60000, 0.0, 4}, {10000, 2.0, 5},
    };
    for (const auto& p : parts) {
        const std::vector<cd> s = testsig::noise(p.len, p.sigma, p.seed);
        x.insert(x.end(), s.begin(), s.end());
    }
    return x;
}

} // namespace

TEST(LookaheadAgc, DefaultsAt48k)
{
    LookaheadAgc64f agc;
    LookaheadAgc64fProbe p{agc};
    EXPECT_TRUE(p.enabled());
    EXPECT_NEAR(p.attackCoef(), 0.8755, 1e-4);
    EXPECT_NEAR(p.decayCoef(), 5.208e-5, 1e-8);
    EXPECT_NEAR(p.manualCoef(), 4.166e-4, 1e-7);
    EXPECT_NEAR(p.attackCoef(), 1.0 - kAttackRest, 1e-15);
    EXPECT_NEAR(p.decayCoef(), 1.0 - kDecayRest, 1e-15);
    EXPECT_NEAR(p.manualCoef(), 1.0 - kManualRest, 1e-15);
    EXPECT_NEAR(p.attackRest(), kAttackRest, 1e-15);
    EXPECT_NEAR(p.decayRest(), kDecayRest, 1e-15);
    EXPECT_NEAR(p.manualRest(), kManualRest, 1e-15);
    EXPECT_EQ(p.delayLength(), 960u);
    EXPECT_EQ(p.lineSize(), 1024u);
    EXPECT_EQ(p.mask(), 1023u);
    EXPECT_EQ(p.readIndex(), 0u);
    EXPECT_EQ(p.writeIndex(), 959u);
    EXPECT_EQ(p.hangCounter(), 0u);
    EXPECT_EQ(p.hangMs(), 400u);
    EXPECT_DOUBLE_EQ(p.hangSec(), 0.4);
    EXPECT_DOUBLE_EQ(p.minGain(), 0.1);
    EXPECT_DOUBLE_EQ(p.maxGain(), 1.0);
    EXPECT_DOUBLE_EQ(p.manualGain(), 1.0);
    EXPECT_DOUBLE_EQ(p.target(), 1.0);
    EXPECT_EQ(p.gain(), 1.0);
    EXPECT_EQ(p.manualLevel(), 1.0);
}

// Attack settings: the clamp, the look-ahead length, the line and the lag an impulse shows.
TEST(LookaheadAgc, AttackSetsLookaheadAndLag)
{
    const struct { double ms, stored; uint32_t length; size_t slots; double coef; } cases[] = {
        {1.0, 1.0, 960, 1024, 0.8755},
        {2.0, 2.0, 1920, 2048, 0.6471},
        {0.1, 0.1, 96, 128, 1.0 - std::exp(-1000.0 / (0.1 * 0.01 * 48000.0))},
        {0.0, 0.1, 96, 128, 1.0 - std::exp(-1000.0 / (0.1 * 0.01 * 48000.0))},
        {kNaN, 0.1, 96, 128, 1.0 - std::exp(-1000.0 / (0.1 * 0.01 * 48000.0))},
        {5.0, 5.0, 4800, 8192, 1.0 - std::exp(-1000.0 / (5.0 * 0.01 * 48000.0))},
        {9.0, 5.0, 4800, 8192, 1.0 - std::exp(-1000.0 / (5.0 * 0.01 * 48000.0))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        LookaheadAgc64f agc;
        LookaheadAgc64fProbe p{agc};
        agc.setAttack(c.ms);
        EXPECT_EQ(p.attackMs(), c.stored);
        EXPECT_EQ(p.delayLength(), c.length);
        EXPECT_EQ(p.lineSize(), c.slots);
        EXPECT_NEAR(p.attackCoef(), c.coef, 1e-4);
        EXPECT_EQ(p.readIndex(), 0u);
        EXPECT_EQ(p.writeIndex(), c.length - 1);

        // An impulse below target meets the maximum gain of 1 and leaves delayLength - 1 late.
        std::vector<cd> x(c.slots + 16);
        x[0] = cd(0.5, -0.25);
        agc.process(x.data(), uint32_t(x.size()));
        EXPECT_EQ(firstNonZero(x), int(c.length) - 1);
        EXPECT_EQ(x[c.length - 1].re, 0.5);
        EXPECT_EQ(x[c.length - 1].im, -0.25);
        EXPECT_EQ(maxComponent(x, c.length), 0.0);
    }
}

TEST(LookaheadAgc, ClampsEndAtTheLowerBound)
{
    enum Setter { Decay, Hang, Max, Min, Manual };
    const struct { Setter setter; double maxBefore; double value; double stored; } cases[] = {
        {Decay, 0, 1.0, 10.0},       {Decay, 0, 5000.0, 3000.0}, {Decay, 0, 800.0, 800.0},
        {Decay, 0, kNaN, 10.0},      {Hang, 0, 0, 10.0},         {Hang, 0, 5000, 3000.0},
        {Hang, 0, 123, 123.0},       {Max, 0, 200.0, 120.0},     {Max, 0, -30.0, -19.0},
        {Max, 0, kNaN, -19.0},       {Max, 0, 60.0, 60.0},       {Min, 0, 10.0, -1.0},
        {Min, 0, -100.0, -60.0},     {Min, 0, kNaN, -60.0},      {Min, 30.0, 10.0, 10.0},
        {Min, 30.0, 40.0, 29.0},     {Manual, 0, 200.0, 120.0},  {Manual, 0, -100.0, -60.0},
        {Manual, 0, kNaN, -60.0},    {Manual, 0, -6.0, -6.0},
        // Bounds pinned together: the range of the minimum collapses to -60.
        {Min, -100.0, -30.0, -60.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "setter " << c.setter << " value " << c.value);
        LookaheadAgc64f agc;
        LookaheadAgc64fProbe p{agc};
        if (c.maxBefore != 0.0) {
            agc.setMinGain(-60.0);
            agc.setMaxGain(c.maxBefore);
        }
        switch (c.setter) {
        case Decay:
            agc.setDecay(c.value);
            EXPECT_EQ(p.decayMs(), c.stored);
            EXPECT_DOUBLE_EQ(p.decayCoef(), 1.0 - std::exp(-1000.0 / (48000.0 * c.stored)));
            break;
        case Hang:
            agc.setHang(uint32_t(c.value));
            EXPECT_EQ(p.hangMs(), uint32_t(c.stored));
            EXPECT_DOUBLE_EQ(p.hangSec(), c.stored * 0.001);
            break;
        case Max:
            agc.setMaxGain(c.value);
            EXPECT_EQ(p.maxGainDb(), c.stored);
            EXPECT_EQ(p.maxGain(), std::pow(10.0, 0.05 * c.stored));
            break;
        case Min:
            agc.setMinGain(c.value);
            EXPECT_EQ(p.minGainDb(), c.stored);
            EXPECT_EQ(p.minGain(), std::pow(10.0, 0.05 * c.stored));
            break;
        case Manual:
            agc.setManualGain(c.value);
            EXPECT_EQ(p.manualGainDb(), c.stored);
            EXPECT_EQ(p.manualGain(), std::pow(10.0, 0.05 * c.stored));
            break;
        }
    }
}

// A full-scale tone after long silence: the gain, risen far above 1 in the silence, is brought
// down before the tone reaches the output, which carries the tone at about the target level.
TEST(LookaheadAgc, GainFallsBeforeALoudToneReachesTheOutput)
{
    LookaheadAgc64f agc;
    LookaheadAgc64fProbe p{agc};
    configureLikeChannel(agc);
    const uint32_t lag = 1919; // 2 ms at 48000 Hz: a line of 1920 samples
    ASSERT_EQ(p.delayLength(), lag + 1);

    std::vector<cd> silence(100000);
    agc.process(silence.data(), uint32_t(silence.size()));
    const double oldGain = p.gain();
    ASSERT_GT(oldGain, 1e5);

    std::vector<cd> y = testsig::tone(10000, 1000.0, 48000.0, 1.0);
    agc.process(y.data(), uint32_t(y.size()));
    EXPECT_EQ(firstNonZero(y), int(lag)); // the silence still in the line comes out first
    EXPECT_EQ(maxComponent(std::vector<cd>(y.begin(), y.begin() + lag)), 0.0);
    // Not one output sample exceeds the target peak of 1 (the old gain would give ~1e5), and
    // the tone's first output sample already sits at the target.
    EXPECT_LE(maxComponent(y), 1.0 + 1e-9);
    EXPECT_NEAR(std::hypot(y[lag].re, y[lag].im), 1.0, 1e-6);
    EXPECT_GT(maxComponent(y, y.size() - 48), 0.99);
}

// After a loud burst the gain holds for the hang time plus the look-ahead, then rises toward
// the maximum with the decay weight.
TEST(LookaheadAgc, HoldsForHangPlusLookaheadThenDecays)
{
    LookaheadAgc64f agc;
    LookaheadAgc64fProbe p{agc};
    const int burst = 2000;
    const int lag = int(p.delayLength()) - 1; // 959
    const uint32_t hangLimit = 20160;         // 0.4 s x 48000 + 960

    std::vector<cd> loud(burst, cd(10.0, 0.0));
    agc.process(loud.data(), burst);
    // The burst reaches the output already at the target level: 10 x minimum gain 0.1.
    EXPECT_EQ(maxComponent(std::vector<cd>(loud.begin(), loud.begin() + lag)), 0.0);
    EXPECT_NEAR(loud[lag].re, 1.0, 1e-12);
    EXPECT_NEAR(loud[burst - 1].re, 1.0, 1e-12);

    // The burst drains out of the line at the same gain.
    std::vector<cd> zeros(lag);
    agc.process(zeros.data(), uint32_t(zeros.size()));
    for (const cd& s : zeros)
        ASSERT_NEAR(s.re, 1.0, 1e-12);
    const double held = p.gain();
    EXPECT_NEAR(held, 0.1, 1e-15);
    EXPECT_EQ(p.hangCounter(), 0u);

    // hangLimit + 1 silent samples: the gain holds.
    std::vector<cd> quiet(hangLimit + 1);
    agc.process(quiet.data(), uint32_t(quiet.size()));
    EXPECT_EQ(p.gain(), held);
    EXPECT_EQ(maxComponent(quiet), 0.0);

    // The next one moves it one decay step toward the maximum of 1.
    cd one;
    agc.process(&one, 1);
    EXPECT_NEAR(p.gain(), 1.0 * (1.0 - kDecayRest) + held * kDecayRest, 1e-15);

    // And k steps in all follow the one-pole law: 1 - (1 - held) decayRest^k.
    const int more = 48000;
    std::vector<cd> rest(more);
    agc.process(rest.data(), more);
    const double expected = 1.0 - (1.0 - held) * std::pow(kDecayRest, more + 1);
    EXPECT_NEAR(p.gain(), expected, 1e-9);
    EXPECT_GT(p.gain(), 0.9);
}

// Changing decay or hang zeroes the samples in flight while the indices run on.
TEST(LookaheadAgc, DecayOrHangChangeZeroesTheSamplesInFlight)
{
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which == 0 ? "setDecay" : "setHang");
        LookaheadAgc64f agc;
        std::vector<cd> x(3000, cd(0.5, 0.25));
        agc.process(x.data(), uint32_t(x.size()));
        ASSERT_EQ(x[2999].re, 0.5);
        if (which == 0)
            agc.setDecay(800.0);
        else
            agc.setHang(100);
        std::vector<cd> y(2000, cd(0.5, 0.25));
        agc.process(y.data(), uint32_t(y.size()));
        EXPECT_EQ(firstNonZero(y), 959);
        EXPECT_EQ(y[959].re, 0.5);
        EXPECT_EQ(y[959].im, 0.25);
    }
}

TEST(LookaheadAgc, ManualGainIsSmoothedAndUndelayed)
{
    LookaheadAgc64f agc;
    LookaheadAgc64fProbe p{agc};
    agc.setManualGain(20.0); // linear 10
    agc.setEnabled(false);
    const int n = 5000;
    std::vector<cd> x(n, cd(1.0, -2.0));
    agc.process(x.data(), n);
    const double rest = kManualRest;
    for (int k : {0, 1, 100, 2399, 4999}) {
        const double level = 10.0 - 9.0 * std::pow(rest, k + 1);
        EXPECT_NEAR(x[k].re, level, 1e-9 * level) << k;
        EXPECT_NEAR(x[k].im, -2.0 * level, 2e-9 * level) << k;
    }
    // 50 ms of smoothing covers 1 - 1/e of the way.
    EXPECT_NEAR(x[2399].re, 10.0 - 9.0 / M_E, 1e-3);
    EXPECT_EQ(p.gain(), 1.0);
    EXPECT_EQ(p.writeIndex(), 959u);
    EXPECT_EQ(p.readIndex(), 0u);

    // A lower manual gain is approached from the level reached, not from scratch.
    const double reached = p.manualLevel();
    agc.setManualGain(0.0);
    cd s(1.0, 0.0);
    agc.process(&s, 1);
    EXPECT_NEAR(s.re, (1.0 - rest) * 1.0 + rest * reached, 1e-13);
}

// Time spent with the AGC off neither advances nor disturbs the delayed stream.
TEST(LookaheadAgc, OffTimeLeavesTheLineAlone)
{
    const std::vector<cd> a = testsig::noise(700, 0.3, 7);
    const std::vector<cd> b = testsig::noise(3000, 0.8, 8);

    LookaheadAgc64f straight;
    std::vector<cd> s1 = a, s2 = b;
    straight.process(s1.data(), uint32_t(s1.size()));
    straight.process(s2.data(), uint32_t(s2.size()));

    LookaheadAgc64f interrupted;
    std::vector<cd> i1 = a, off = testsig::noise(500, 1.0, 9), i2 = b;
    interrupted.process(i1.data(), uint32_t(i1.size()));
    interrupted.setEnabled(false);
    interrupted.process(off.data(), uint32_t(off.size()));
    interrupted.setEnabled(true);
    interrupted.process(i2.data(), uint32_t(i2.size()));

    expectSameStream(s1, i1);
    expectSameStream(s2, i2);
}

TEST(LookaheadAgc, BlockSplitInvariance)
{
    const std::vector<cd> input = levelSteps();
    for (int config = 0; config < 2; ++config) {
        SCOPED_TRACE(config);
        LookaheadAgc64f whole;
        LookaheadAgc64f split;
        if (config == 1) {
            configureLikeChannel(whole);
            configureLikeChannel(split);
        }
        std::vector<cd> one = input;
        whole.process(one.data(), uint32_t(one.size()));

        std::vector<cd> many = input;
        teststream::inRandomBlocks(many, uint32_t(42 + config), 0, 3000,
                                   [&](cd* p, int n) { split.process(p, uint32_t(n)); });
        expectSameStream(one, many);
    }
}

// setSampleRate restarts everything a stream changes: the first output comes back.
TEST(LookaheadAgc, SampleRateRestartBringsBackTheFirstOutput)
{
    LookaheadAgc64f agc;
    configureLikeChannel(agc);
    const std::vector<cd> input = levelSteps();
    std::vector<cd> first = input;
    agc.process(first.data(), uint32_t(first.size()));
    std::vector<cd> other = testsig::noise(12345, 3.0, 11);
    agc.process(other.data(), uint32_t(other.size()));

    agc.setSampleRate(48000.0);
    std::vector<cd> again = input;
    agc.process(again.data(), uint32_t(again.size()));
    expectSameStream(first, again);
}

// Rates that give a look-ahead below one sample keep a line of one slot and pass samples
// through undelayed; absurd rates stay within a bounded line.
TEST(LookaheadAgc, DegenerateRatesStayInsideTheLine)
{
    const struct { double rate; uint32_t length; size_t slots; } cases[] = {
        {100.0, 0, 1}, {0.0, 0, 1}, {-48000.0, 0, 1}, {kNaN, 0, 1}, {250.0, 1, 1},
        {1e12, 1u << 20, 1u << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        LookaheadAgc64f agc;
        LookaheadAgc64fProbe p{agc};
        agc.setAttack(0.1);
        agc.setSampleRate(c.rate);
        EXPECT_EQ(p.delayLength(), c.length);
        EXPECT_EQ(p.lineSize(), c.slots);
        std::vector<cd> x(300, cd(0.5, 0.5));
        agc.process(x.data(), uint32_t(x.size()));
        if (c.slots == 1 && std::isfinite(c.rate) && c.rate > 0.0) {
            EXPECT_EQ(x[0].re, 0.5); // no look-ahead: the sample itself, at unit gain
        }
    }
}

// An infinite or NaN sample leaves the gain as it was: only that sample comes out non-finite.
TEST(LookaheadAgc, NonFiniteSamplesDoNotPoisonTheGain)
{
    const double inf = std::numeric_limits<double>::infinity();
    const cd bad[] = {cd(kNaN, 0.0), cd(0.0, kNaN), cd(inf, 0.0), cd(0.0, -inf), cd(kNaN, inf)};
    for (const cd& b : bad) {
        SCOPED_TRACE(::testing::Message() << b.re << ", " << b.im);
        LookaheadAgc64f agc;
        LookaheadAgc64fProbe p{agc};
        configureLikeChannel(agc);
        std::vector<cd> x = testsig::noise(8000, 0.1, 21);
        x[1000] = b;
        agc.process(x.data(), uint32_t(x.size()));
        EXPECT_TRUE(std::isfinite(p.gain()));
        const size_t out = 1000 + 1919; // the look-ahead lag of 2 ms at 48000 Hz
        for (size_t i = 0; i < x.size(); ++i) {
            if (i == out)
                continue;
            ASSERT_TRUE(std::isfinite(x[i].re) && std::isfinite(x[i].im)) << i;
        }
        EXPECT_FALSE(std::isfinite(x[out].re) && std::isfinite(x[out].im));
    }
}
