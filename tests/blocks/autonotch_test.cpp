// Automatic notch: pass-through while off, the first outputs, tone removal, noise kept, the
// reset rules and stream invariance.
#include "blocks/autonotch.h"
#include "support/serialnotch.h"
#include "support/signals.h"
#include "support/streaming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using cd = Zelvaro::complex<double>;

struct AutoNotch64fProbe {
    const AutoNotch64f& a;
    int position() const { return a.position; }
    int historySize() const { return a.history.size(); }
    int weightSlots() const { return a.weights.size(); }
    bool historyIsZero() const { return allZero(a.history); }
    bool weightsAreZero() const { return allZero(a.weights); }
    QVector<cd> history() const { return a.history; }
    QVector<cd> weights() const { return a.weights; }

    static bool allZero(const QVector<cd>& v)
    {
        for (const cd& s : v)
            if (s.re != 0.0 || s.im != 0.0)
                return false;
        return true;
    }
};

namespace {

using teststream::expectSameStream;

bool sameVectors(const QVector<cd>& a, const QVector<cd>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].re != b[i].re || a[i].im != b[i].im)
            return false;
    return true;
}

double power(const std::vector<cd>& v, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += v[i].re * v[i].re + v[i].im * v[i].im;
    return sum / double(to - from);
}

// A tone in noise, then speech-like noise bursts: exercises adaptation and the ring wrap.
std::vector<cd> mixedSignal(int len)
{
    std::vector<cd> x = testsig::tone(len, 1000.0, 48000.0, 0.7);
    const std::vector<cd> n = testsig::noise(len, 0.2, 5);
    for (int i = 0; i < len; ++i) {
        const double burst = ((i / 3000) % 2) ? 1.0 : 0.1;
        x[i].re += burst * n[i].re;
        x[i].im += burst * n[i].im;
    }
    return x;
}

using notchreference::SerialNotch;

} // namespace

TEST(AutoNotch, ConstructedOffAndZero)
{
    AutoNotch64f notch;
    AutoNotch64fProbe p{notch};
    EXPECT_FALSE(notch.isEnabled());
    EXPECT_EQ(p.position(), 0);
    EXPECT_EQ(p.historySize(), 1024);
    EXPECT_EQ(p.weightSlots(), 2048);
    EXPECT_TRUE(p.historyIsZero());
    EXPECT_TRUE(p.weightsAreZero());
}

// Off, the block and the state stay as they are, even after the block had been adapting.
TEST(AutoNotch, OffLeavesSamplesAndStateUntouched)
{
    AutoNotch64f notch;
    AutoNotch64fProbe p{notch};
    notch.setEnabled(true);
    std::vector<cd> warm = testsig::tone(700, 1000.0, 48000.0);
    notch.process(warm.data(), int(warm.size()));

    // Switching off resets once; then process must not touch anything.
    notch.setEnabled(false);
    EXPECT_TRUE(p.historyIsZero());
    EXPECT_TRUE(p.weightsAreZero());
    const int position = p.position();
    const std::vector<cd> input = testsig::noise(3000, 1.0, 3);
    std::vector<cd> x = input;
    notch.process(x.data(), int(x.size()));
    expectSameStream(x, input);
    EXPECT_EQ(p.position(), position);
    EXPECT_TRUE(p.historyIsZero());
    EXPECT_TRUE(p.weightsAreZero());
}

TEST(AutoNotch, FirstFortySixOutputsEqualTheInput)
{
    AutoNotch64f notch;
    notch.setEnabled(true);
    const std::vector<cd> input = testsig::noise(200, 1.0, 17);
    std::vector<cd> x = input;
    notch.process(x.data(), int(x.size()));
    for (int i = 0; i < 46; ++i) {
        EXPECT_EQ(x[i].re, input[i].re) << i;
        EXPECT_EQ(x[i].im, input[i].im) << i;
    }
    // From the 47th on the prediction is at work.
    EXPECT_NE(x[46].re, input[46].re);
}

// A steady tone is driven down to about a thousandth of its amplitude within 5000 samples,
// where adaptation and leakage balance.
TEST(AutoNotch, RemovesASteadyTone)
{
    AutoNotch64f notch;
    notch.setEnabled(true);
    std::vector<cd> x = testsig::tone(5000, 1000.0, 48000.0, 1.0);
    notch.process(x.data(), int(x.size()));
    double peak = 0.0;
    for (int i = 4500; i < 5000; ++i)
        peak = std::max(peak, std::hypot(x[i].re, x[i].im));
    EXPECT_NEAR(peak, 0.001, 0.0002);
}

TEST(AutoNotch, WhiteNoiseKeepsItsPower)
{
    AutoNotch64f notch;
    notch.setEnabled(true);
    const std::vector<cd> input = testsig::noise(96000, 0.5, 23);
    std::vector<cd> x = input;
    notch.process(x.data(), int(x.size()));
    const double in = power(input, 1000, input.size());
    const double out = power(x, 1000, x.size());
    EXPECT_NEAR(out / in, 1.0, 0.01);
}

// A second setEnabled(true) is no change and does not reset; a real change does.
TEST(AutoNotch, SetEnabledResetsOnlyOnAChange)
{
    AutoNotch64f notch;
    AutoNotch64fProbe p{notch};
    notch.setEnabled(true);
    std::vector<cd> x = testsig::tone(1000, 1000.0, 48000.0);
    notch.process(x.data(), int(x.size()));
    const QVector<cd> history = p.history();
    const QVector<cd> weights = p.weights();
    ASSERT_FALSE(p.weightsAreZero());

    notch.setEnabled(true);
    EXPECT_TRUE(notch.isEnabled());
    EXPECT_TRUE(sameVectors(p.history(), history));
    EXPECT_TRUE(sameVectors(p.weights(), weights));

    const int position = p.position();
    notch.setEnabled(false);
    EXPECT_FALSE(notch.isEnabled());
    EXPECT_TRUE(p.historyIsZero());
    EXPECT_TRUE(p.weightsAreZero());
    EXPECT_EQ(p.position(), position);
}

TEST(AutoNotch, BlockSplitInvariance)
{
    const std::vector<cd> input = mixedSignal(30000);
    AutoNotch64f whole;
    whole.setEnabled(true);
    std::vector<cd> one = input;
    whole.process(one.data(), int(one.size()));

    AutoNotch64f split;
    split.setEnabled(true);
    std::vector<cd> many = input;
    teststream::inRandomBlocks(many, 99, -2, 1500, [&](cd* p, int n) { split.process(p, n); });
    expectSameStream(one, many);
}

// reset clears what a stream adapted; with position left where it was the first output still
// comes back, since the ring holds only zeros.
TEST(AutoNotch, ResetBringsBackTheFirstOutput)
{
    const std::vector<cd> input = mixedSignal(8000);
    AutoNotch64f notch;
    notch.setEnabled(true);
    std::vector<cd> first = input;
    notch.process(first.data(), int(first.size()));
    std::vector<cd> other = testsig::noise(777, 1.0, 4);
    notch.process(other.data(), int(other.size()));

    notch.reset();
    std::vector<cd> again = input;
    notch.process(again.data(), int(again.size()));
    expectSameStream(first, again);
}

// Ten seconds at 48 kHz of tones that come and go, noise bursts and level steps of 60 dB, in
// blocks of channel-like lengths: every output within 1e-9 of the serial sums' output,
// relative to the larger of the output and the block's input level.
TEST(AutoNotch, TenSecondsFollowTheSerialSums)
{
    const int len = 480000;
    std::vector<cd> input = mixedSignal(len);
    const std::vector<cd> whistle = testsig::tone(len, -2300.0, 48000.0, 0.5);
    const double levels[] = {1.0, 1e-3, 30.0, 1.0};
    for (int i = 0; i < len; ++i) {
        const double g = levels[(i / 40000) % 4];
        const double w = ((i / 70000) % 2) ? 1.0 : 0.0;
        input[i] = cd(g * (input[i].re + w * whistle[i].re), g * (input[i].im + w * whistle[i].im));
    }

    AutoNotch64f notch;
    notch.setEnabled(true);
    std::vector<cd> got = input;
    teststream::inRandomBlocks(got, 7, 1, 4096, [&](cd* p, int n) { notch.process(p, n); });
    SerialNotch reference;
    std::vector<cd> want = input;
    reference.process(want.data(), len);

    double worst = 0.0;
    int worstAt = 0;
    for (int i = 0; i < len; ++i) {
        const double scale = std::max(std::hypot(want[i].re, want[i].im),
                                      levels[(i / 40000) % 4] * 1e-3);
        const double err = std::hypot(got[i].re - want[i].re, got[i].im - want[i].im) / scale;
        if (err > worst) {
            worst = err;
            worstAt = i;
        }
    }
    EXPECT_LE(worst, 1e-9) << "at sample " << worstAt;
    RecordProperty("worstRelativeError", std::to_string(worst));
}
