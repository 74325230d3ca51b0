// DC blocker: closed-form responses, streaming state, setters.
#include "blocks/dcblocker.h"
#include "support/messagelog.h"
#include "support/signals.h"
#include "support/streaming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using cd = Zelvaro::complex<double>;

namespace {

double poleFor(double ms, double rate)
{
    return std::exp(-1000.0 / (ms * rate));
}

// Outputs of a DC blocker for n samples of value v on both components.
std::vector<cd> constantResponse(DcBlocker64f& dc, double v, int n)
{
    std::vector<cd> x(n, cd(v, v));
    dc.process(x.data(), n);
    return x;
}

} // namespace

TEST(DcBlocker, ConstantAndImpulseFollowClosedForms)
{
    struct Case {
        double rate;
        double ms;
        double expectedPole;
    };
    const Case cases[] = {{48000.0, 1.0, 0.979382}, {44100.0, 1.0, 0.977579}, {8000.0, 2.5, 0.951229}};
    for (const Case& c : cases) {
        const double r = poleFor(c.ms, c.rate);
        EXPECT_NEAR(r, c.expectedPole, 1e-6);
        DcBlocker64f dc;
        dc.setSampleRate(c.rate);
        dc.setTimeConstant(float(c.ms));

        // (c, c) from rest: c, cR, cR^2, ... on both components.
        const double v = 0.75;
        const std::vector<cd> y = constantResponse(dc, v, 200);
        for (int n = 0; n < 200; ++n) {
            const double want = v * std::pow(r, n);
            EXPECT_NEAR(y[n].re, want, 1e-13) << c.rate << " n=" << n;
            EXPECT_NEAR(y[n].im, want, 1e-13) << c.rate << " n=" << n;
        }

        // (1, 0) then zeros: 1, R - 1, R (R - 1), R^2 (R - 1), ...
        dc.reset();
        std::vector<cd> x(200);
        x[0] = cd(1.0, 0.0);
        dc.process(x.data(), int(x.size()));
        EXPECT_EQ(x[0].re, 1.0);
        for (int n = 1; n < 200; ++n) {
            EXPECT_NEAR(x[n].re, std::pow(r, n - 1) * (r - 1.0), 1e-13) << c.rate << " n=" << n;
            EXPECT_EQ(x[n].im, 0.0);
        }
    }
}

TEST(DcBlocker, SplitBlocksMatchOneCallAndResetRestarts)
{
    const std::vector<cd> input = testsig::noise(400, 1.0, 7);
    DcBlocker64f whole;
    std::vector<cd> a = input;
    whole.process(a.data(), 400);

    DcBlocker64f split;
    std::vector<cd> b = input;
    split.process(b.data(), 100);
    split.process(b.data() + 100, 0);  // empty and negative counts change nothing
    split.process(b.data() + 100, -3);
    split.process(nullptr, 5);
    split.process(b.data() + 100, 300);
    teststream::expectSameStream(a, b);

    whole.reset();
    std::vector<cd> c = input;
    whole.process(c.data(), 400);
    teststream::expectSameStream(a, c);
}

TEST(DcBlocker, TimeConstantKeepsStateSampleRateClearsIt)
{
    const double v = 0.5;
    DcBlocker64f dc;
    const std::vector<cd> settled = constantResponse(dc, v, 50);
    const double last = settled.back().re;

    // New decay rate, no jump: the next output is R2 times the last one.
    dc.setTimeConstant(2.0f);
    const double r2 = poleFor(2.0, 48000.0);
    std::vector<cd> next = constantResponse(dc, v, 3);
    EXPECT_NEAR(next[0].re, r2 * last, 1e-15);
    EXPECT_NEAR(next[2].im, r2 * r2 * r2 * last, 1e-15);

    // A new rate clears the state: the next sample passes unchanged, then decays by the new pole.
    dc.setSampleRate(96000.0);
    std::vector<cd> after = constantResponse(dc, v, 2);
    EXPECT_EQ(after[0].re, v);
    EXPECT_EQ(after[0].im, v);
    EXPECT_NEAR(after[1].re, v * poleFor(2.0, 96000.0), 1e-15);
}

TEST(DcBlocker, NonPositiveSettingsAreRefused)
{
    const double r = poleFor(1.0, 48000.0);
    DcBlocker64f dc;
    constantResponse(dc, 1.0, 10);
    MessageLog log;
    dc.setTimeConstant(0.0f);
    dc.setTimeConstant(-1.0f);
    dc.setTimeConstant(NAN);
    dc.setSampleRate(-48000.0);
    dc.setSampleRate(0.0);
    dc.setSampleRate(INFINITY);
    EXPECT_EQ(log.count(QtWarningMsg, " Incorrect input parameters"), 6);

    // Neither pole nor state changed: the stream goes on with the original pole.
    const std::vector<cd> y = constantResponse(dc, 1.0, 2);
    EXPECT_NEAR(y[0].re, std::pow(r, 10), 1e-13);
    EXPECT_NEAR(y[1].re, std::pow(r, 11), 1e-13);
}
