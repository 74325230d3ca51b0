// Peak limiter (attack, hold, decay, clamps, state across calls) and clipper.
#include "blocks/limiter.h"

#include "blocks/fastmath.h"
#include "support/signals.h"
#include "support/streaming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using cd = Zelvaro::complex<double>;
using teststream::expectSameStream;

const double kRate = 48000.0;

double weight(double ms, double rate)
{
    return 1.0 - std::exp(-1000.0 / (ms * rate));
}

// The channel's configuration: 10 ms attack, 20 ms decay, 20 ms hold.
PeakLimiter64f channelLimiter(double rate = kRate)
{
    PeakLimiter64f lim;
    lim.setEnabled();
    lim.setSampleRate(rate);
    lim.setAttack(10.0);
    lim.setDecay(20.0);
    lim.setHold();
    return lim;
}

// Runs n samples of s through the limiter and returns the gain seen on each (output / input).
std::vector<double> gains(PeakLimiter64f& lim, cd s, int n)
{
    std::vector<cd> x(static_cast<size_t>(n), s);
    lim.process(x.data(), unsigned(n));
    std::vector<double> g(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        g[size_t(i)] = x[size_t(i)].re / s.re;
    return g;
}

// Audio whose level wanders between quiet and well over full scale, so attack, hold and decay
// all happen.
std::vector<cd> wanderingAudio(int len, uint32_t seed)
{
    std::vector<cd> x = testsig::noise(len, 0.3, seed);
    for (int n = 0; n < len; ++n) {
        const double level = 1.0 + 2.5 * std::sin(2.0 * testsig::kPi * n / 7000.0);
        x[size_t(n)].re *= std::fabs(level);
        x[size_t(n)].im *= std::fabs(level);
    }
    return x;
}

const float kTarget2 = fastInvSqrt(4.0f); // target gain of a magnitude-2 sample, 0.49915406

} // namespace

TEST(PeakLimiter, DisabledLeavesBlockUntouched)
{
    PeakLimiter64f lim;
    lim.setSampleRate(kRate);
    std::vector<cd> x = wanderingAudio(1000, 2);
    const std::vector<cd> in = x;
    lim.process(x.data(), unsigned(x.size()));
    expectSameStream(x, in);

    Clipper64f clip;
    clip.process(x.data(), unsigned(x.size()));
    expectSameStream(x, in);
}

TEST(PeakLimiter, AttackOnConstantMagnitudeTwo)
{
    const double a = 0.0020811647;
    EXPECT_NEAR(weight(10.0, kRate), a, 1e-10);
    EXPECT_NEAR(kTarget2, 0.49915406, 1e-8);

    PeakLimiter64f lim = channelLimiter();
    const std::vector<double> g = gains(lim, cd(1.2, 1.6), 30000);
    EXPECT_NEAR(g[0], 0.9989577, 1e-7);
    EXPECT_NEAR(g[0], 1.0 - a * (1.0 - kTarget2), 1e-12);
    EXPECT_NEAR(g[1], (1.0 - a) * g[0] + a * kTarget2, 1e-12);
    for (size_t i = 1; i < g.size(); ++i)
        ASSERT_LT(g[i], g[i - 1] + 1e-15) << i; // falls monotonically
    EXPECT_NEAR(g.back(), kTarget2, 1e-7);
}

// After the gain has been pulled down, quiet samples see it held for 961 samples, then it
// recovers by d times its distance to 1 on every further sample.
TEST(PeakLimiter, HoldsFor961SamplesThenDecays)
{
    const double d = weight(20.0, kRate);
    EXPECT_NEAR(d, 0.0010411243, 1e-10);

    PeakLimiter64f lim = channelLimiter();
    gains(lim, cd(2.0, 0.0), 3000);
    const std::vector<double> g = gains(lim, cd(0.5, 0.0), 3000);
    const double held = g[0];
    EXPECT_LT(held, 0.6);
    for (int i = 0; i < 961; ++i)
        ASSERT_EQ(g[size_t(i)], held) << i;
    double want = held;
    for (size_t i = 961; i < g.size(); ++i) {
        want = (1.0 - d) * want + d * 1.0;
        ASSERT_NEAR(g[i], want, 1e-12) << i;
    }
    EXPECT_GT(g.back(), held);

    // One loud sample while recovering is an attack step: the hold starts over.
    const double loud = gains(lim, cd(2.0, 0.0), 1)[0];
    EXPECT_LT(loud, g.back());
    const std::vector<double> again = gains(lim, cd(0.5, 0.0), 962);
    EXPECT_EQ(again[960], loud);
    EXPECT_GT(again[961], loud);
}

TEST(PeakLimiter, FullScaleSampleAlreadyLowersGain)
{
    PeakLimiter64f lim = channelLimiter();
    const std::vector<double> g = gains(lim, cd(1.0, 0.0), 1);
    EXPECT_NEAR(fastInvSqrt(1.0f), 0.99831, 1e-5);
    EXPECT_NEAR(g[0], 1.0 - weight(10.0, kRate) * (1.0 - fastInvSqrt(1.0f)), 1e-12);
    EXPECT_LT(g[0], 1.0);

    // Quiet and silent samples leave a gain of 1 alone.
    PeakLimiter64f quiet = channelLimiter();
    EXPECT_EQ(gains(quiet, cd(0.25, 0.0), 10).back(), 1.0);
    std::vector<cd> zeros(10);
    quiet.process(zeros.data(), 10);
    EXPECT_EQ(gains(quiet, cd(0.25, 0.0), 1)[0], 1.0);
}

// Times are clamped; the weights in use show it: attack through the first step on magnitude
// 2, decay through the first step after the hold on magnitude 0.5.
TEST(PeakLimiter, AttackAndDecayClampsAndDefaults)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        bool set;
        double attackArg, decayArg;
        double attackMs, decayMs;
    } cases[] = {
        {"defaults", false, 0, 0, 1.0, 20.0},
        {"in range", true, 10.0, 20.0, 10.0, 20.0},
        {"below range", true, 0.0, 0.5, 0.01, 1.0},
        {"above range", true, 1000.0, 500.0, 100.0, 100.0},
        {"NaN", true, nan, nan, 0.01, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeakLimiter64f lim;
        lim.setEnabled();
        if (c.set) {
            lim.setAttack(c.attackArg);
            lim.setDecay(c.decayArg);
        }
        const double a = weight(c.attackMs, kRate);
        const double d = weight(c.decayMs, kRate);
        const double first = gains(lim, cd(2.0, 0.0), 1)[0];
        EXPECT_NEAR((1.0 - first) / (1.0 - kTarget2), a, 1e-9);

        const std::vector<double> g = gains(lim, cd(0.5, 0.0), 962);
        EXPECT_EQ(g[960], first);
        EXPECT_NEAR((g[961] - first) / (1.0 - first), d, 1e-9);
    }
}

TEST(PeakLimiter, SampleRateScalesWeightsAndHold)
{
    const double rate = 8000.0; // hold 160 samples
    PeakLimiter64f lim = channelLimiter(rate);
    const double first = gains(lim, cd(2.0, 0.0), 1)[0];
    EXPECT_NEAR((1.0 - first) / (1.0 - kTarget2), weight(10.0, rate), 1e-9);
    const std::vector<double> g = gains(lim, cd(0.5, 0.0), 162);
    EXPECT_EQ(g[160], first);
    EXPECT_NEAR((g[161] - first) / (1.0 - first), weight(20.0, rate), 1e-9);
}

// setSampleRate restores gain 1 and the hold counter, so the same input gives the same output;
// setAttack restarts the hold, setDecay does not.
TEST(PeakLimiter, StateRulesOfTheSetters)
{
    const std::vector<cd> x = wanderingAudio(20000, 4);
    PeakLimiter64f lim = channelLimiter();
    std::vector<cd> first = x;
    lim.process(first.data(), unsigned(first.size()));

    gains(lim, cd(2.0, 0.0), 2000);
    lim.setSampleRate(kRate);
    EXPECT_EQ(gains(lim, cd(0.5, 0.0), 1)[0], 1.0);
    lim.setSampleRate(kRate);
    std::vector<cd> again = x;
    lim.process(again.data(), unsigned(again.size()));
    expectSameStream(again, first);

    for (bool attack : {false, true}) {
        SCOPED_TRACE(attack ? "setAttack" : "setDecay");
        PeakLimiter64f l = channelLimiter();
        gains(l, cd(2.0, 0.0), 2000);
        std::vector<double> g = gains(l, cd(0.5, 0.0), 500);
        if (attack)
            l.setAttack(10.0);
        else
            l.setDecay(20.0);
        g = gains(l, cd(0.5, 0.0), 1000);
        const size_t start = attack ? 961 : 461; // first decay step after the setter
        EXPECT_EQ(g[start - 1], g[0]);
        EXPECT_GT(g[start], g[0]);
    }
}

TEST(PeakLimiter, ResultDoesNotDependOnBlockSplit)
{
    const std::vector<cd> x = wanderingAudio(30000, 7);
    PeakLimiter64f whole = channelLimiter();
    std::vector<cd> want = x;
    whole.process(want.data(), unsigned(want.size()));

    for (uint32_t seed = 1; seed <= 3; ++seed) {
        PeakLimiter64f lim = channelLimiter();
        std::vector<cd> y = x;
        teststream::inRandomBlocks(y, seed, 0u, 1500u,
                                   [&](cd* p, unsigned n) { lim.process(p, n); });
        expectSameStream(y, want);
    }
}

// A NaN sample comes out NaN and leaves the gain and the hold as they were.
TEST(PeakLimiter, NanSampleLeavesStateAlone)
{
    const std::vector<cd> x = wanderingAudio(8000, 9);
    const size_t k = 3000;
    std::vector<cd> withNan = x;
    withNan.insert(withNan.begin() + long(k), cd(std::nan(""), 0.5));

    PeakLimiter64f a = channelLimiter();
    std::vector<cd> want = x;
    a.process(want.data(), unsigned(want.size()));
    PeakLimiter64f b = channelLimiter();
    b.process(withNan.data(), unsigned(withNan.size()));

    EXPECT_TRUE(std::isnan(withNan[k].re));
    withNan.erase(withNan.begin() + long(k));
    expectSameStream(withNan, want);
}

// An infinite sample must not drive the gain to minus infinity for good.
TEST(PeakLimiter, InfiniteSampleDoesNotWreckTheGain)
{
    PeakLimiter64f lim = channelLimiter();
    std::vector<cd> x(1, cd(std::numeric_limits<double>::infinity(), 0.0));
    lim.process(x.data(), 1);
    EXPECT_GT(x[0].re, 0.0);
    const std::vector<double> g = gains(lim, cd(2.0, 0.0), 40000);
    for (double v : g)
        ASSERT_TRUE(std::isfinite(v) && v > 0.0 && v <= 1.0);
    EXPECT_NEAR(g.back(), kTarget2, 1e-6);
}

TEST(Clipper, ClampsEachPartToFullScale)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct { cd in, out; } cases[] = {
        {{1.5, -0.2}, {1.0, -0.2}},     {{-3.0, 7.0}, {-1.0, 1.0}},
        {{0.999, -0.999}, {0.999, -0.999}}, {{1.0, -1.0}, {1.0, -1.0}},
        {{nan, 0.5}, {-1.0, 0.5}},      {{0.25, nan}, {0.25, -1.0}},
        {{inf, -inf}, {1.0, -1.0}},     {{0.0, -0.0}, {0.0, -0.0}},
    };
    std::vector<cd> x;
    for (const auto& c : cases)
        x.push_back(c.in);
    Clipper64f clip;
    clip.setEnabled();
    clip.process(x.data(), 0);
    EXPECT_TRUE(std::isnan(x[4].re));
    clip.process(x.data(), unsigned(x.size()));
    for (size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(x[i].re, cases[i].out.re) << i;
        EXPECT_EQ(x[i].im, cases[i].out.im) << i;
    }
}
