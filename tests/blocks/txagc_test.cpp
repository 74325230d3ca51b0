// Transmit AGC settings: construction, the channel's configuration, fuzzy-equal setters, clear.
#include "blocks/txagc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using cd = Zelvaro::complex<double>;

// Checks how the transmit AGC turns its settings into gains, smoothing coefficients and a delay
// line, without running any samples through it. The probe holds a reference to the AGC under test
// and reads its fields live, so one probe follows the object through every later setter call. It
// also plants gains, indices and line samples, which lets a test tell a value that was kept from
// one that was reset. The AGC must outlive its probe.
struct TxAgc64fProbe {
    TxAgc64f& a;
    double gain() const { return a.gain; }
    void setGain(double g) { a.gain = g; }
    double maxGainDb() const { return a.maxGainDb; }
    double minGainDb() const { return a.minGainDb; }
    double attackMs() const { return a.attackMs; }
    double decayMs() const { return a.decayMs; }
    double hangMs() const { return a.hangMs; }
    double thresholdDb() const { return a.thresholdDb; }
    int writeIndex() const { return a.writeIndex; }
    int readIndex() const { return a.readIndex; }
    // Stores both values unchecked; tests use it to move the indices off their starting places, so
    // that a restart becomes visible.
    void setIndices(int w, int r)
    {
        a.writeIndex = w;
        a.readIndex = r;
    }
    // The AGC keeps ownership, and a change of attack can replace the line, so fetch the pointer
    // again after one.
    cd* line() const { return a.delay.get(); }
    int delayLength() const { return a.delayLength; }
    bool hasWorkArrays() const { return a.workA && a.workB && a.workA != a.workB; }
    double maxGain() const { return a.maxGain; }
    double minGain() const { return a.minGain; }
    double attackCoef() const { return a.attackCoef; }
    double attackRest() const { return a.attackRest; }
    double decayCoef() const { return a.decayCoef; }
    double decayRest() const { return a.decayRest; }
    double hangSec() const { return a.hangSec; }

    // A line of length zero counts as zero and is never dereferenced, so this also works when
    // there is no line. A NaN sample makes it false.
    bool lineIsZero() const
    {
        for (int i = 0; i < a.delayLength; ++i)
            if (a.delay[i].re != 0.0 || a.delay[i].im != 0.0)
                return false;
        return true;
    }
};

TEST(TxAgc, Construction)
{
    TxAgc64f agc;
    TxAgc64fProbe p{agc};
    EXPECT_EQ(p.gain(), 1.0);
    EXPECT_EQ(p.maxGainDb(), 0.0);
    EXPECT_EQ(p.minGainDb(), -20.0);
    EXPECT_EQ(p.attackMs(), 2.0);
    EXPECT_EQ(p.decayMs(), 400.0);
    EXPECT_EQ(p.hangMs(), 400.0);
    EXPECT_EQ(p.thresholdDb(), -120.0);
    // 2 ms at 44100 Hz is 88.2 samples, and the line is twenty times that: 1764. Writing starts in
    // the last slot and reading in the first.
    EXPECT_EQ(p.delayLength(), 1764);
    EXPECT_EQ(p.writeIndex(), 1763);
    EXPECT_EQ(p.readIndex(), 0);
    ASSERT_NE(p.line(), nullptr);
    EXPECT_TRUE(p.lineIsZero());
    EXPECT_TRUE(p.hasWorkArrays());
    EXPECT_DOUBLE_EQ(p.maxGain(), 1.0);
    EXPECT_EQ(p.minGain(), std::pow(10.0, -20.0 / 20.0));
    EXPECT_NEAR(p.attackCoef(), 0.011274, 1e-6);
    EXPECT_NEAR(p.decayCoef(), 3.779e-5, 1e-8);
    // The closed forms at 44100 Hz: attack 2 ms, decay 400 ms stretched by 1.5.
    EXPECT_NEAR(p.attackCoef(), 1.0 - std::exp(-1000.0 / (2.0 * 44100.0)), 1e-15);
    // 400 ms times 1.5 is 600 ms or 26460 samples, and 1 / 26460 is about 3.779e-5. Each rest
    // value is one minus its coefficient, so the pair sums to one.
    EXPECT_NEAR(p.decayCoef(), 1.0 - std::exp(-1000.0 / (400.0 * 1.5 * 44100.0)), 1e-15);
    EXPECT_NEAR(p.attackRest(), std::exp(-1000.0 / (2.0 * 44100.0)), 1e-15);
    EXPECT_NEAR(p.decayRest(), std::exp(-1000.0 / (400.0 * 1.5 * 44100.0)), 1e-15);
    EXPECT_DOUBLE_EQ(p.hangSec(), 0.4);
}

// What a channel's constructor does with it: attack 0.5 ms, decay and hang 400 ms, maximum
// gain 60 dB, gain reset.
TEST(TxAgc, ChannelConfiguration)
{
    TxAgc64f agc;
    TxAgc64fProbe p{agc};
    // A gain other than the default 1 is planted so that resetGain has something to undo.
    p.setGain(3.0);
    agc.setAttack(0.5);
    agc.setDecay(400.0);
    agc.setHang(400.0);
    agc.setMaxGain(60.0);
    agc.resetGain();
    // 0.5 ms is 22.05 samples, and twenty times that is 441. Decay and hang were given their
    // default values, so their results match the construction test.
    EXPECT_EQ(p.delayLength(), 441);
    EXPECT_EQ(p.writeIndex(), 440);
    EXPECT_EQ(p.readIndex(), 0);
    EXPECT_TRUE(p.lineIsZero());
    EXPECT_NEAR(p.attackCoef(), 0.044338, 1e-6);
    EXPECT_NEAR(p.decayCoef(), 3.779e-5, 1e-8);
    EXPECT_DOUBLE_EQ(p.hangSec(), 0.4);
    EXPECT_EQ(p.maxGainDb(), 60.0);
    // Decibels convert as 10^(dB / 20), here 10^3.
    EXPECT_NEAR(p.maxGain(), 1000.0, 1e-9);
    EXPECT_EQ(p.minGainDb(), -20.0);
    EXPECT_EQ(p.gain(), 1.0);
}

// Fuzzily equal values change nothing (the line and the indices survive); others take effect.
TEST(TxAgc, SettersIgnoreEqualValues)
{
    TxAgc64f agc;
    TxAgc64fProbe p{agc};
    // The saved pointer, the marked sample and the shifted indices each reveal a rebuilt line: a
    // setter that reallocates or clears would disturb at least one of them.
    cd* const line = p.line();
    line[7] = cd(1.0, 2.0);
    p.setIndices(100, 50);

    agc.setAttack(2.0);
    // This product differs from 2.0 in double precision, so a plain equality test would take it
    // for a new attack and rebuild the line.
    agc.setAttack(2.0 * (1.0 + 1e-14));
    agc.setDecay(400.0);
    agc.setHang(400.0);
    agc.setMaxGain(0.0);
    EXPECT_EQ(p.line(), line);
    EXPECT_EQ(p.line()[7].re, 1.0);
    EXPECT_EQ(p.writeIndex(), 100);
    EXPECT_EQ(p.readIndex(), 50);
    EXPECT_EQ(p.maxGain(), 1.0);

    // A stored 0 dB equals only an exact 0.
    agc.setMaxGain(1e-300);
    EXPECT_EQ(p.maxGainDb(), 1e-300);

    agc.setDecay(800.0);
    EXPECT_DOUBLE_EQ(p.decayCoef(), 1.0 - std::exp(-1000.0 / (800.0 * 1.5 * 44100.0)));
    EXPECT_NEAR(p.decayRest(), std::exp(-1000.0 / (800.0 * 1.5 * 44100.0)), 1e-15);
    agc.setHang(250.0);
    EXPECT_DOUBLE_EQ(p.hangSec(), 0.25);
    // The maximum may lie below unity: -6 dB gives about 0.501.
    agc.setMaxGain(-6.0);
    EXPECT_EQ(p.maxGain(), std::pow(10.0, -6.0 / 20.0));
    EXPECT_EQ(p.writeIndex(), 100); // none of these touch the line
}

TEST(TxAgc, ClearZeroesTheLineAndRestartsTheIndices)
{
    TxAgc64f agc;
    TxAgc64fProbe p{agc};
    // The attack comes first because it sizes the line to 441 samples; the markers then go into
    // its first and last slots, which would catch a partial wipe.
    agc.setAttack(0.5);
    const double coef = p.attackCoef();
    p.line()[0] = cd(1.0, 1.0);
    p.line()[440] = cd(-1.0, 3.0);
    p.setIndices(12, 34);
    p.setGain(5.0);
    agc.clear();
    EXPECT_EQ(p.delayLength(), 441);
    EXPECT_TRUE(p.lineIsZero());
    EXPECT_EQ(p.readIndex(), 0);
    EXPECT_EQ(p.writeIndex(), 440);
    // clear empties the line but keeps the gain and the coefficients; returning the gain to 1 is
    // the job of resetGain.
    EXPECT_EQ(p.gain(), 5.0);
    EXPECT_EQ(p.attackCoef(), coef);
}

// Attacks whose line would be negative, NaN or huge get a bounded line; clear stays safe.
TEST(TxAgc, OutOfRangeAttackKeepsTheLineBounded)
{
    // At twenty attack times, 1e9 ms would ask for about 8.8e11 samples, so the length stops at
    // 2^20. Negative, NaN and zero attacks give no line at all.
    const struct { double ms; int length; } cases[] = {
        {-1.0, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}, {0.0, 0}, {1e9, 1 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        TxAgc64f agc;
        TxAgc64fProbe p{agc};
        agc.setAttack(c.ms);
        EXPECT_EQ(p.delayLength(), c.length);
        // With length 0 the write index becomes -1, which is not a usable slot, and the line
        // pointer is null; clear has to cope with both.
        EXPECT_EQ(p.writeIndex(), c.length - 1);
        EXPECT_EQ(p.line() != nullptr, c.length > 0);
        agc.clear();
        EXPECT_TRUE(p.lineIsZero());
    }
}
