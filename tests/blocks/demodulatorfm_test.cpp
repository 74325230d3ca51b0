// Narrow- and wide-band FM demodulators: known signals, loop response, streaming state.
#include "blocks/demodulatorfm.h"
#include "blocks/fastfir.h"
#include "blocks/fastmath.h"
#include "support/messagelog.h"
#include "support/signals.h"
#include "support/streaming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

using cd = Zelvaro::complex<double>;

namespace {

using teststream::componentAmplitude;
using teststream::crossingFrequency;
using teststream::dcBlockerResponse;
using teststream::expectNearStream;
using teststream::maxComponent;
using teststream::processInBlocks;
using teststream::expectSplitInvariant;

constexpr double kPi = 3.14159265358979323846;
using cplx = std::complex<double>;

// Small-signal response of the narrow-band loop from the input's frequency to the loop
// frequency: with e = theta - phi, f[n] = f[n-1] + beta e[n] and
// phi[n+1] = phi[n] + alpha e[n] + f[n], F / Omega = beta / ((1 - z^-1)^2 (1 + L)) where
// L = (alpha + beta / (1 - z^-1)) / (z - 1).
cplx loopResponse(double f, double rate)
{
    const double alpha = (2.0 * kPi / rate) * 3000.0;
    const double beta = alpha * alpha * 0.25;
    const cplx z = std::polar(1.0, 2.0 * kPi * f / rate);
    const cplx d = 1.0 - 1.0 / z;
    const cplx loop = (alpha + beta / d) / (z - 1.0);
    return beta / (d * d * (1.0 + loop));
}

// Output minus its running average (weight 0.01): 0.99 (1 - z^-1) / (1 - 0.99 z^-1).
cplx averageResponse(double f, double rate)
{
    const cplx z1 = std::polar(1.0, -2.0 * kPi * f / rate);
    return 0.99 * (1.0 - z1) / (1.0 - 0.99 * z1);
}

// The 50 us de-emphasis a / (1 - (1 - a) z^-1).
cplx deemphasisResponse(double f, double rate)
{
    const double a = 1.0 - std::exp(-1.0 / (rate * 5e-5));
    return a / (1.0 - (1.0 - a) * std::polar(1.0, -2.0 * kPi * f / rate));
}

// Gain of a filter designed like a post filter, measured on a complex tone at f.
double filterGain(FastFir64f& filter, double f, double rate)
{
    std::vector<cd> t = testsig::tone(8192, f, rate);
    EXPECT_TRUE(filter.process(t.data(), int(t.size())));
    return std::hypot(t.back().re, t.back().im);
}

// FM test signal with a little noise.
std::vector<cd> fmTestSignal(int len, double rate, double fc, double dev, uint32_t seed)
{
    std::vector<cd> v = testsig::fmSignal(len, rate, fc, 700.0, dev);
    teststream::addInto(v, testsig::noise(len, 0.02, seed));
    return v;
}

template <typename D>
void expectBadArgumentsRefused(const std::vector<cd>& input, double defaultRate)
{
    MessageLog log;
    D d;
    teststream::expectBadBlocksRefused(d, log);

    // Rates that are not finite and positive are refused and leave the stream as it was; so
    // does a rate equal to the current one within fuzzy comparison.
    const int half = int(input.size()) / 2;
    D plain, probed;
    std::vector<cd> expected = input, got = input;
    ASSERT_TRUE(plain.process(expected.data(), half));
    ASSERT_TRUE(probed.process(got.data(), half));
    for (double rate : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()})
        probed.setSampleRate(rate);
    probed.setSampleRate(defaultRate * (1.0 + 1e-14));
    EXPECT_EQ(log.count(QtWarningMsg, " Incorrect input parameters"), 7);
    ASSERT_TRUE(plain.process(expected.data() + half, int(input.size()) - half));
    ASSERT_TRUE(probed.process(got.data() + half, int(input.size()) - half));
    expectNearStream(expected, got, 0.0);
}

// The wide-band chain written out for a carrier at f: the discriminator gives 0 for the first
// sample (it compares against (0, 0)) and the constant phase step c after it; then the
// one-pole de-emphasis and a filter of the post filter's design.
std::vector<cd> wideBandReference(int len, double f, double rate, double* step)
{
    const double w = 2.0 * kPi * f / rate;
    const double c = double(fastAtan2(float(std::sin(w)), float(std::cos(w)))) / (kPi / 2.0);
    *step = c;
    const double a = 1.0 - std::exp(-1.0 / (rate * 5e-5));
    std::vector<cd> r(len);
    double y = 0.0;
    for (int n = 0; n < len; ++n) {
        y = a * (n == 0 ? 0.0 : c) + (1.0 - a) * y;
        r[n] = cd(y, y);
    }
    FastFir64f filter;
    filter.setTaps(700);
    filter.setWindow(5);
    filter.setBand(-15000.0 / rate, 15000.0 / rate);
    EXPECT_TRUE(filter.process(r.data(), len));
    return r;
}

} // namespace

TEST(DemodulatorNFM, CarrierOffsetDrivesLoopFrequencyAndOutputBackToZero)
{
    struct Case {
        double rate;
        double offset;
    };
    const Case cases[] = {{48000.0, 1000.0}, {48000.0, -1000.0}, {44100.0, 2500.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " Hz at " << c.rate);
        DemodulatorNFM64f nfm;
        nfm.setSampleRate(c.rate);
        std::vector<cd> x = testsig::tone(int(c.rate / 2), c.offset, c.rate, 0.8);
        processInBlocks(nfm, x, 480);
        EXPECT_NEAR(nfm.currentFrequency(), 2.0 * kPi * c.offset / c.rate, 1e-9);
        // The offset shows while the running average catches up, then fades out.
        EXPECT_GT(maxComponent(std::vector<cd>(x.begin(), x.begin() + 2000)), 0.02);
        EXPECT_LT(maxComponent(std::vector<cd>(x.end() - 1000, x.end())), 1e-6);
    }
}

TEST(DemodulatorNFM, FmToneGivesAudioAtTheLoopResponse)
{
    // 0.9 dev / 10,000 is the output for a loop frequency dev above its average; the audio
    // level is that times the loop's closed-loop response (-3 dB near 1 kHz), the running
    // average's and the DC blocker's high-pass, and the 12-tap post filter.
    struct Case {
        double rate;
        double dev;
        double fm;
    };
    const Case cases[] = {{48000.0, 3000.0, 1000.0}, {48000.0, 5000.0, 400.0},
                          {44100.0, 2000.0, 1500.0}, {48000.0, 8000.0, 300.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dev << " Hz deviation, " << c.fm << " Hz at " << c.rate);
        DemodulatorNFM64f nfm;
        nfm.setSampleRate(c.rate);
        std::vector<cd> x = testsig::fmSignal(int(c.rate), c.rate, 0.0, c.fm, c.dev);
        processInBlocks(nfm, x, 512);
        const int from = int(c.rate / 4), to = int(c.rate);
        EXPECT_NEAR(crossingFrequency(x, from, to, c.rate), c.fm, 0.05);

        FastFir64f filter;
        filter.setTaps(12);
        filter.setBand(-100.0 / c.rate, 100.0 / c.rate);
        // The sampled phase steps of the FM signal have amplitude 2 pi dev / rate times sinc.
        const double u = kPi * c.fm / c.rate;
        const double expected = 0.9 * c.dev / 10000.0 * (std::sin(u) / u)
                                * std::abs(loopResponse(c.fm, c.rate))
                                * std::abs(averageResponse(c.fm, c.rate))
                                * std::abs(dcBlockerResponse(c.fm, c.rate))
                                * filterGain(filter, c.fm, c.rate);
        EXPECT_NEAR(componentAmplitude(x, from, to, c.fm, c.rate, true), expected, 0.01 * expected);
        for (int n = from; n < to; ++n)
            ASSERT_NEAR(x[n].re, x[n].im, 1e-12) << n;
    }
}

TEST(DemodulatorNFM, OutputsNeverLeaveTheUnitRange)
{
    const double rate = 48000.0;
    std::vector<cd> square(48000);
    double p = 0.0;
    for (int n = 0; n < 48000; ++n) {
        p += 2.0 * kPi * (((n / 150) % 2) ? 15000.0 : -15000.0) / rate;
        square[n] = cd(std::cos(p), std::sin(p));
    }
    struct Case {
        const char* name;
        std::vector<cd> input;
    };
    const Case cases[] = {
        {"strong noise", testsig::noise(48000, 100.0, 31)},
        {"faint noise", testsig::noise(48000, 1e-6, 32)},
        {"deviation 20 kHz", testsig::fmSignal(48000, rate, 0.0, 300.0, 20000.0)},
        {"offset 9 kHz, amplitude 1e6", testsig::tone(48000, 9000.0, rate, 1e6)},
        {"frequency jumps of 30 kHz", square},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DemodulatorNFM64f loopOnly, full;
        full.setSampleRate(rate);
        loopOnly.setSampleRate(rate);
        std::vector<cd> d = c.input, f = c.input;
        loopOnly.discriminate(d.data(), uint32_t(d.size()));
        processInBlocks(full, f, 1000);
        EXPECT_LE(maxComponent(d), 1.0);
        EXPECT_LE(maxComponent(f), 1.0);
        EXPECT_LE(std::fabs(loopOnly.currentFrequency()), 1000.0);
        EXPECT_LT(std::fabs(loopOnly.currentPhase()), 2.0 * kPi);
    }
}

TEST(DemodulatorNFM, SilenceGivesZeroAndKeepsTheLoopFrequency)
{
    DemodulatorNFM64f fresh;
    std::vector<cd> zeros(5000);
    ASSERT_TRUE(fresh.process(zeros.data(), int(zeros.size())));
    for (const cd& s : zeros) {
        ASSERT_EQ(s.re, 0.0);
        ASSERT_EQ(s.im, 0.0);
    }
    EXPECT_EQ(fresh.currentPhase(), 0.0);
    EXPECT_EQ(fresh.currentFrequency(), 0.0);

    // On a running loop silence leaves the frequency where it was and the output decays.
    DemodulatorNFM64f running;
    std::vector<cd> x = testsig::tone(20000, 1200.0, 44100.0);
    ASSERT_TRUE(running.process(x.data(), int(x.size())));
    const double locked = running.currentFrequency();
    std::vector<cd> quiet(20000);
    ASSERT_TRUE(running.process(quiet.data(), int(quiet.size())));
    EXPECT_EQ(running.currentFrequency(), locked);
    EXPECT_LT(maxComponent(std::vector<cd>(quiet.end() - 1000, quiet.end())), 1e-9);
}

TEST(DemodulatorNFM, ResetRestartsEverythingButTheLoopFrequency)
{
    // Silence changes phase, average, filter tail and DC blocker but not the loop frequency,
    // so after reset both objects must give the same output.
    const std::vector<cd> first = fmTestSignal(30000, 44100.0, 800.0, 2500.0, 41);
    const std::vector<cd> second = fmTestSignal(20000, 44100.0, -600.0, 3000.0, 42);
    DemodulatorNFM64f a, b;
    std::vector<cd> s = first;
    processInBlocks(a, s, 1000);
    s = first;
    processInBlocks(b, s, 1000);
    std::vector<cd> quiet(777);
    ASSERT_TRUE(b.process(quiet.data(), int(quiet.size())));
    const double before = a.currentFrequency();
    ASSERT_NE(before, 0.0);
    a.reset();
    b.reset();
    EXPECT_EQ(a.currentFrequency(), before);
    EXPECT_EQ(a.currentPhase(), 0.0);
    std::vector<cd> outA = second, outB = second;
    processInBlocks(a, outA, 1000);
    processInBlocks(b, outB, 1000);
    expectNearStream(outA, outB, 1e-12);
}

TEST(DemodulatorNFM, ResetRecoversFromANonFiniteInput)
{
    const std::vector<cd> input = fmTestSignal(5000, 44100.0, 800.0, 2500.0, 43);
    DemodulatorNFM64f poisoned;
    std::vector<cd> bad = input;
    bad[100] = cd(std::numeric_limits<double>::quiet_NaN(), 0.0);
    ASSERT_TRUE(poisoned.process(bad.data(), int(bad.size())));
    EXPECT_TRUE(std::isnan(bad.back().re));
    poisoned.reset();
    EXPECT_EQ(poisoned.currentFrequency(), 0.0);
    std::vector<cd> got = input, expected = input;
    ASSERT_TRUE(poisoned.process(got.data(), int(got.size())));
    DemodulatorNFM64f fresh;
    ASSERT_TRUE(fresh.process(expected.data(), int(expected.size())));
    expectNearStream(expected, got, 1e-12);
}

TEST(DemodulatorNFM, OneCallEqualsAnySplit)
{
    const std::vector<cd> input = fmTestSignal(30000, 44100.0, 500.0, 3000.0, 51);
    expectSplitInvariant<DemodulatorNFM64f>(input, 600, 9000, 1e-9);
}

TEST(DemodulatorNFM, RefusesBadArguments)
{
    expectBadArgumentsRefused<DemodulatorNFM64f>(fmTestSignal(6000, 44100.0, 500.0, 3000.0, 52), 44100.0);
    DemodulatorNFM64f nfm;
    std::vector<cd> x(4, cd(1.0, 1.0));
    nfm.discriminate(x.data(), 0);
    nfm.discriminate(nullptr, 4);
    EXPECT_EQ(x[0].re, 1.0);
    EXPECT_EQ(nfm.currentPhase(), 0.0);
}

TEST(DemodulatorWFM, CarrierGivesThePhaseStepThroughDeemphasisAndFilter)
{
    struct Case {
        double rate;
        double f;
    };
    const Case cases[] = {{192000.0, 19200.0}, {192000.0, -19200.0}, {240000.0, 50000.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.f << " Hz at " << c.rate);
        const int len = 6000;
        double step = 0.0;
        const std::vector<cd> expected = wideBandReference(len, c.f, c.rate, &step);
        DemodulatorWFM64f wfm;
        wfm.setSampleRate(c.rate);
        std::vector<cd> x = testsig::tone(len, c.f, c.rate, 0.7, 0.3);
        processInBlocks(wfm, x, 1000);
        expectNearStream(expected, x, 1e-6);
        if (std::fabs(c.f) == 19200.0) {
            // 4 f / rate = 0.4, plus the arctangent's error; the post filter inverts the sign.
            EXPECT_NEAR(step, c.f > 0 ? 0.403 : -0.403, 5e-4);
            EXPECT_NEAR(x.back().re, -step, 2e-3);
        }
    }
}

TEST(DemodulatorWFM, ConstantInputGivesZero)
{
    for (const cd& v : {cd(0.3, -0.7), cd(5.0, 0.0), cd(0.0, -1e-3)}) {
        DemodulatorWFM64f wfm;
        std::vector<cd> x(3000, v);
        ASSERT_TRUE(wfm.process(x.data(), int(x.size())));
        for (const cd& s : x) {
            ASSERT_EQ(s.re, 0.0);
            ASSERT_EQ(s.im, 0.0);
        }
    }
}

TEST(DemodulatorWFM, DeemphasisIsTheFiftyMicrosecondOnePole)
{
    const double corner = 1.0 / (2.0 * kPi * 5e-5); // 3183 Hz
    for (double rate : {192000.0, 240000.0}) {
        DemodulatorWFM64f wfm;
        wfm.setSampleRate(rate);
        for (double f : {300.0, corner, 10000.0, -6000.0}) {
            SCOPED_TRACE(testing::Message() << f << " Hz at " << rate);
            std::vector<cd> t = testsig::tone(4000, f, rate);
            wfm.reset();
            wfm.deemphasis(t.data(), int(t.size()));
            const cplx got = cplx(t.back().re, t.back().im) / cplx(std::cos(2.0 * kPi * f * 3999 / rate),
                                                                   std::sin(2.0 * kPi * f * 3999 / rate));
            const cplx want = deemphasisResponse(f, rate);
            EXPECT_NEAR(got.real(), want.real(), 1e-9);
            EXPECT_NEAR(got.imag(), want.imag(), 1e-9);
            if (f == corner) {
                EXPECT_NEAR(20.0 * std::log10(std::abs(got)), -3.0, 0.05);
            }
        }
    }
}

TEST(DemodulatorWFM, AudioPassesUpTo15Kilohertz)
{
    // Deviation dev gives phase steps of 2 pi dev / rate (times sinc), i.e. 4 dev / rate after
    // the division by pi / 2; de-emphasised, then passed or stopped by the post filter.
    const double rate = 192000.0, dev = 2000.0;
    struct Case {
        double fm;
        bool passes;
    };
    for (const Case& c : {Case{1000.0, true}, Case{5000.0, true}, Case{12000.0, true},
                          Case{19000.0, false}, Case{25000.0, false}}) {
        SCOPED_TRACE(c.fm);
        DemodulatorWFM64f wfm;
        std::vector<cd> x = testsig::fmSignal(38400, rate, 0.0, c.fm, dev);
        processInBlocks(wfm, x, 4096);
        const double u = kPi * c.fm / rate;
        const double expected = 4.0 * dev / rate * (std::sin(u) / u) * std::abs(deemphasisResponse(c.fm, rate));
        const double level = componentAmplitude(x, 4000, int(x.size()), c.fm, rate, true);
        if (c.passes)
            EXPECT_NEAR(level, expected, 0.01 * expected);
        else
            EXPECT_LT(level, 0.005 * expected);
    }
}

TEST(DemodulatorWFM, ResetBringsBackTheFirstOutput)
{
    const std::vector<cd> first = fmTestSignal(20000, 192000.0, 3000.0, 40000.0, 61);
    const std::vector<cd> other = fmTestSignal(9000, 192000.0, -20000.0, 60000.0, 62);
    teststream::expectResetBringsBackFirstOutput<DemodulatorWFM64f>(first, other, 2048, 1e-12);
}

TEST(DemodulatorWFM, OneCallEqualsAnySplit)
{
    const std::vector<cd> input = fmTestSignal(30000, 192000.0, 2000.0, 50000.0, 71);
    expectSplitInvariant<DemodulatorWFM64f>(input, 600, 9000, 1e-9);
}

TEST(DemodulatorWFM, RefusesBadArguments)
{
    expectBadArgumentsRefused<DemodulatorWFM64f>(fmTestSignal(6000, 192000.0, 2000.0, 50000.0, 72), 192000.0);
    DemodulatorWFM64f wfm;
    std::vector<cd> x(4, cd(1.0, 1.0));
    wfm.deemphasis(x.data(), 0);
    wfm.deemphasis(x.data(), -2);
    wfm.deemphasis(nullptr, 4);
    EXPECT_EQ(x[0].re, 1.0);
}
