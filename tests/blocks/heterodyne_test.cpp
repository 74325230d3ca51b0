// Mixer: stored frequency, tone values, phase continuity, block splitting, refusals.
#include "blocks/heterodyne.h"
#include "support/messagelog.h"
#include "support/signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using cd = Zelvaro::complex<double>;

namespace {

// exp(j 2 pi cycles), with the cycles reduced first so long runs stay exact.
cd unitAt(long double cycles)
{
    const long double frac = cycles - std::floor(cycles);
    const long double a = 2.0L * 3.141592653589793238462643383279L * frac;
    return cd(double(std::cos(a)), double(std::sin(a)));
}

cd mul(const cd& a, const cd& b)
{
    return cd(a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re);
}

void expectNear(const cd& got, const cd& want, double tol, int n)
{
    EXPECT_NEAR(got.re, want.re, tol) << "n=" << n;
    EXPECT_NEAR(got.im, want.im, tol) << "n=" << n;
}

} // namespace

TEST(Heterodyne, StoredFrequencyShowsInTheTone)
{
    // Requested shift f and the tone frequency stored for it, cycles per sample.
    struct Case {
        double f;
        double stored;
    };
    const Case cases[] = {{0.25, 0.75}, {-0.25, 0.25}, {0.5, 0.5},  {-0.5, 0.5}, {0.9, 0.5},
                          {0.7, 0.5},   {-0.7, 0.5},   {NAN, 0.5},  {0.0, 0.0},  {0.1, 0.9},
                          {1e-20, 0.0}, {-1e-20, 1e-20}};
    for (const Case& c : cases) {
        Heterodyne64f mixer;
        mixer.setFrequency(c.f);
        std::vector<cd> x(64, cd(1.0, 0.0));
        ASSERT_TRUE(mixer.process(x.data(), int(x.size()))) << c.f;
        for (int n = 0; n < 64; ++n)
            expectNear(x[n], unitAt((long double)c.stored * n), 1e-12, n);
    }

    // (1, 0) after 0.25: (1, 0), (0, -1), (-1, 0), (0, 1), ...
    Heterodyne64f mixer;
    mixer.setFrequency(0.25);
    std::vector<cd> x(8, cd(1.0, 0.0));
    ASSERT_TRUE(mixer.process(x.data(), 8));
    const cd want[] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};
    for (int n = 0; n < 8; ++n)
        expectNear(x[n], want[n % 4], 1e-12, n);
}

TEST(Heterodyne, SplitBlocksMatchOneBlockAndTheClosedForm)
{
    const double f = 0.1234567;
    const std::vector<cd> input = testsig::noise(40000, 1.0, 3);

    // Blocks longer than the tone table included: 40000 samples in one call.
    struct Split {
        std::vector<int> sizes;
    };
    const Split splits[] = {{{400}}, {{100, 300}}, {{40000}}, {{16384, 16384, 7232}},
                            {{16385, 1, 23614}}, {{1000, 30000, 9000}}};
    for (const Split& s : splits) {
        Heterodyne64f mixer;
        mixer.setFrequency(f);
        std::vector<cd> x = input;
        int pos = 0;
        for (int n : s.sizes) {
            ASSERT_TRUE(mixer.process(x.data() + pos, n));
            pos += n;
        }
        for (int n = 0; n < pos; ++n)
            expectNear(x[n], mul(input[n], unitAt((long double)(-f) * n)), 1e-9, n);
    }
}

TEST(Heterodyne, FrequencyChangeKeepsThePhase)
{
    Heterodyne64f mixer;
    mixer.setFrequency(0.05);
    std::vector<cd> a(100, cd(1.0, 0.0));
    ASSERT_TRUE(mixer.process(a.data(), 100));
    mixer.setFrequency(-0.3);
    std::vector<cd> b(300, cd(1.0, 0.0));
    ASSERT_TRUE(mixer.process(b.data(), 300));

    for (int n = 0; n < 100; ++n)
        expectNear(a[n], unitAt(0.95L * n), 1e-12, n);
    // The second tone starts where the first would have gone on: phase 2 pi 0.95 100.
    for (int n = 0; n < 300; ++n)
        expectNear(b[n], unitAt(0.95L * 100 + 0.3L * n), 1e-12, n);
}

TEST(Heterodyne, RefusesBadBlocksWithoutTouchingThePhase)
{
    Heterodyne64f mixer;
    mixer.setFrequency(0.2);
    std::vector<cd> x(4, cd(1.0, 0.0));
    MessageLog log;
    EXPECT_FALSE(mixer.process(nullptr, 4));
    EXPECT_FALSE(mixer.process(x.data(), 0));
    EXPECT_FALSE(mixer.process(x.data(), -5));
    EXPECT_EQ(log.count(QtWarningMsg, " Incorrect input parameters"), 3);
    EXPECT_EQ(x[0].re, 1.0);

    // The phase did not move: the next block starts at phase 0.
    ASSERT_TRUE(mixer.process(x.data(), 4));
    for (int n = 0; n < 4; ++n)
        expectNear(x[n], unitAt(0.8L * n), 1e-12, n);
}
