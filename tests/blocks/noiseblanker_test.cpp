// Impulse noise blanker: delay, blanking window, trigger boundary, state across calls and copies.
#include "blocks/noiseblanker.h"
#include "support/signals.h"
#include "support/streaming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace {

using cd = Zelvaro::complex<double>;
using teststream::expectSameStream;

std::vector<cd> runWhole(NoiseBlanker64f& nb, std::vector<cd> x)
{
    EXPECT_TRUE(nb.process(x.data(), int(x.size())));
    return x;
}

// Feeds x in random block sizes (empty blocks included).
std::vector<cd> runSplit(NoiseBlanker64f& nb, std::vector<cd> x, uint32_t seed)
{
    teststream::inRandomBlocks(x, seed, 0, 40,
                               [&](cd* p, int n) { EXPECT_TRUE(nb.process(p, n)); });
    return x;
}

NoiseBlanker64f enabledBlanker()
{
    NoiseBlanker64f nb;
    nb.setEnabled(true);
    return nb;
}

// Noise of mean magnitude about 1 with impulses of magnitude 5..20 at random places.
std::vector<cd> noisyStream(int len, uint32_t seed)
{
    std::vector<cd> x = testsig::noise(len, 0.8, seed);
    std::mt19937 gen(seed + 1);
    std::uniform_int_distribution<int> where(0, len - 1);
    std::uniform_real_distribution<double> size(5.0, 20.0);
    for (int k = 0; k < len / 50; ++k)
        x[size_t(where(gen))] = cd(size(gen), -size(gen));
    return x;
}

} // namespace

TEST(NoiseBlanker, DisabledPassesBlocksUntouchedWithoutDelay)
{
    NoiseBlanker64f nb;
    std::vector<cd> x = noisyStream(300, 3);
    expectSameStream(runWhole(nb, x), x);
    EXPECT_TRUE(nb.process(x.data(), 0));
    EXPECT_TRUE(nb.process(x.data(), -5));
    EXPECT_TRUE(nb.process(nullptr, 10));

    // Switched on and off again: untouched once more, nothing delayed in between.
    nb.setEnabled(true);
    nb.setEnabled(false);
    expectSameStream(runWhole(nb, x), x);
}

TEST(NoiseBlanker, SteadyMagnitudeIsDelayedByTwoSamples)
{
    NoiseBlanker64f nb = enabledBlanker();
    const std::vector<cd> x = testsig::tone(2000, 1234.0, 48000.0);
    const std::vector<cd> y = runWhole(nb, x);
    EXPECT_EQ(y[0].re, 0.0);
    EXPECT_EQ(y[0].im, 0.0);
    EXPECT_EQ(y[1].re, 0.0);
    EXPECT_EQ(y[1].im, 0.0);
    for (size_t i = 2; i < x.size(); ++i) {
        EXPECT_EQ(y[i].re, x[i - 2].re) << i;
        EXPECT_EQ(y[i].im, x[i - 2].im) << i;
    }
}

// Magnitude-1 tone with impulses of magnitude 10 at the given steps: the listed outputs are
// zero and every other output is the input two steps earlier.
TEST(NoiseBlanker, ImpulsesOpenSevenSampleWindows)
{
    const int t = 100;
    const struct {
        const char* name;
        std::vector<int> impulses;
        std::vector<int> blanked;
    } cases[] = {
        {"single", {t}, {t, t + 1, t + 2, t + 3, t + 4, t + 5, t + 6}},
        {"second inside the window does not extend it", {t, t + 3},
         {t, t + 1, t + 2, t + 3, t + 4, t + 5, t + 6}},
        {"impulse at t + 7 opens a new window", {t, t + 7},
         {t, t + 1, t + 2, t + 3, t + 4, t + 5, t + 6, t + 7, t + 8, t + 9, t + 10, t + 11,
          t + 12, t + 13}},
        {"first sample of the stream", {0}, {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<cd> x = testsig::tone(400, 1000.0, 48000.0);
        for (int k : c.impulses)
            x[size_t(k)] = cd(6.0, -8.0);
        NoiseBlanker64f nb = enabledBlanker();
        const std::vector<cd> y = runWhole(nb, x);
        const std::set<int> zero(c.blanked.begin(), c.blanked.end());
        for (int i = 0; i < int(x.size()); ++i) {
            const cd want = zero.count(i) || i < 2 ? cd() : x[size_t(i - 2)];
            EXPECT_EQ(y[size_t(i)].re, want.re) << "output " << i;
            EXPECT_EQ(y[size_t(i)].im, want.im) << "output " << i;
        }
    }
}

// Fresh blanker, average 1.0: the first sample triggers only when its magnitude is strictly
// above the updated average times 2.65. Find the magnitude that sits exactly on the boundary.
TEST(NoiseBlanker, MagnitudeEqualToThresholdDoesNotTrigger)
{
    const double root = 2.64735 / 0.99735; // m = 2.65 (0.001 m + 0.999)
    double m = root;
    for (int k = 0; k < 64; ++k)
        m = std::nextafter(m, 0.0);
    bool found = false;
    for (int k = 0; k < 128 && !found; ++k) {
        found = m == (0.001 * m + 0.999 * 1.0) * 2.65;
        if (!found)
            m = std::nextafter(m, 10.0);
    }
    ASSERT_TRUE(found);

    const struct { double magnitude; bool triggers; } cases[] = {
        {m, false},
        {std::nextafter(m, 10.0), true},
        {std::nextafter(m, 0.0), false},
    };
    for (const auto& c : cases) {
        NoiseBlanker64f nb = enabledBlanker();
        std::vector<cd> x(12, cd(0.5, 0.0));
        x[0] = cd(c.magnitude, 0.0);
        const std::vector<cd> y = runWhole(nb, x);
        // Without a trigger the impulse comes out at step 2; with one, steps 0..6 are zero.
        EXPECT_EQ(y[2].re, c.triggers ? 0.0 : c.magnitude) << c.magnitude;
        EXPECT_EQ(y[7].re, 0.5);
    }
}

TEST(NoiseBlanker, ResultDoesNotDependOnBlockSplit)
{
    const std::vector<cd> x = noisyStream(5000, 11);
    NoiseBlanker64f whole = enabledBlanker();
    const std::vector<cd> want = runWhole(whole, x);
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        NoiseBlanker64f nb = enabledBlanker();
        expectSameStream(runSplit(nb, x, seed), want);
    }
    // The stream did blank something, so the window crossed block edges above.
    int zeros = 0;
    for (const cd& s : want)
        zeros += s.re == 0.0 && s.im == 0.0;
    EXPECT_GT(zeros, 500);
}

TEST(NoiseBlanker, ResetAndReenableBringBackTheFirstOutput)
{
    const std::vector<cd> x = noisyStream(3000, 5);
    NoiseBlanker64f nb = enabledBlanker();
    const std::vector<cd> first = runWhole(nb, x);

    nb.reset();
    expectSameStream(runWhole(nb, x), first);

    nb.setEnabled(false);
    nb.setEnabled(true);
    expectSameStream(runWhole(nb, x), first);
}

TEST(NoiseBlanker, EnablingAnEnabledBlankerKeepsItsState)
{
    const std::vector<cd> x = noisyStream(2000, 8);
    NoiseBlanker64f whole = enabledBlanker();
    const std::vector<cd> want = runWhole(whole, x);

    NoiseBlanker64f nb = enabledBlanker();
    std::vector<cd> y = x;
    nb.process(y.data(), 1001);
    nb.setEnabled(true);
    nb.process(y.data() + 1001, int(y.size()) - 1001);
    expectSameStream(y, want);
}

// Copies taken mid-window carry the delay line, the window and the average.
TEST(NoiseBlanker, CopiesCarryTheWholeState)
{
    std::vector<cd> x = noisyStream(2000, 9);
    const int split = 1000;
    x[split - 2] = cd(30.0, 0.0); // the window is open when the copy is taken
    NoiseBlanker64f whole = enabledBlanker();
    const std::vector<cd> want = runWhole(whole, x);

    NoiseBlanker64f nb = enabledBlanker();
    std::vector<cd> head(x.begin(), x.begin() + split);
    nb.process(head.data(), split);

    NoiseBlanker64f copied(nb);
    NoiseBlanker64f assigned;
    assigned = nb;
    std::vector<NoiseBlanker64f> moved;
    moved.push_back(NoiseBlanker64f(nb)); // moved into the vector

    const std::vector<cd> tail(x.begin() + split, x.end());
    std::vector<cd> expectedTail(want.begin() + split, want.end());
    for (NoiseBlanker64f* b : {&nb, &copied, &assigned, &moved[0]}) {
        std::vector<cd> y = tail;
        b->process(y.data(), int(y.size()));
        expectSameStream(y, expectedTail);
    }
}

// A NaN or infinite sample must not poison the running average: blanking goes on afterwards.
TEST(NoiseBlanker, NonFiniteSamplesDoNotStopBlanking)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const cd bad : {cd(nan, 0.0), cd(0.0, inf), cd(-inf, nan)}) {
        std::vector<cd> x = testsig::tone(400, 500.0, 48000.0);
        x[50] = bad;
        x[200] = cd(10.0, 0.0);
        NoiseBlanker64f nb = enabledBlanker();
        const std::vector<cd> y = runWhole(nb, x);
        // An infinite magnitude is an impulse itself.
        const bool infinite = std::isinf(std::hypot(bad.re, bad.im));
        EXPECT_EQ(y[52].re == 0.0 && y[52].im == 0.0, infinite);
        for (int i = 200; i <= 206; ++i)
            EXPECT_EQ(y[size_t(i)].re, 0.0) << i;
        EXPECT_EQ(y[207].re, x[205].re);
    }
}
