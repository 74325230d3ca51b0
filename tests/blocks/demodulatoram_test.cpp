// AM envelope and synchronous detectors: known signals, the filter chain, streaming state.
#include "blocks/dcblocker.h"
#include "blocks/demodulatoram.h"
#include "blocks/fastfir.h"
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
using teststream::processInBlocks;

constexpr double kPi = 3.14159265358979323846;

// (1/N) sum y[n] e^(-j 2 pi f n / rate) over [from, to): the complex amplitude at f.
std::complex<double> binAt(const std::vector<cd>& y, int from, int to, double f, double rate)
{
    std::complex<double> sum = 0.0;
    for (int n = from; n < to; ++n)
        sum += std::complex<double>(y[n].re, y[n].im) * std::polar(1.0, -2.0 * kPi * f * n / rate);
    return sum / double(to - from);
}

double meanOf(const std::vector<cd>& y, int from, int to, bool re)
{
    double s = 0.0;
    for (int n = from; n < to; ++n)
        s += re ? y[n].re : y[n].im;
    return s / double(to - from);
}

// |H| of the 1 ms DC blocker at f.
double dcBlockerGain(double f, double rate)
{
    return std::abs(dcBlockerResponse(f, rate));
}

// A 50 % AM test signal on a carrier offset from 0 Hz, with a little noise.
std::vector<cd> testSignal(int len, double rate, double fc, uint32_t seed)
{
    std::vector<cd> v = testsig::amSignal(len, rate, fc, 1000.0, 0.5);
    teststream::addInto(v, testsig::noise(len, 0.01, seed));
    return v;
}

template <typename D>
void expectSplitInvariant()
{
    // 40,000 samples in one call (beyond the envelope array) against random splits.
    teststream::expectSplitInvariant<D>(testSignal(40000, 44100.0, 350.0, 7), 700, 20000, 1e-9);
}

template <typename D>
void expectResetBringsBackFirstOutput()
{
    const std::vector<cd> first = testSignal(30000, 44100.0, -200.0, 11);
    const std::vector<cd> other = testSignal(17000, 44100.0, 1200.0, 12);
    teststream::expectResetBringsBackFirstOutput<D>(first, other, 1000, 1e-12);
}

template <typename D>
void expectBadArgumentsRefused()
{
    MessageLog log;
    D d;
    teststream::expectBadBlocksRefused(d, log);

    // Rates that are not finite and positive are refused and leave the stream as it was.
    const std::vector<cd> input = testSignal(6000, 44100.0, 100.0, 3);
    D plain, probed;
    std::vector<cd> expected = input, got = input;
    ASSERT_TRUE(plain.process(expected.data(), 3000));
    ASSERT_TRUE(probed.process(got.data(), 3000));
    for (double rate : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()})
        probed.setSampleRate(rate);
    EXPECT_EQ(log.count(QtWarningMsg, " Incorrect input parameters"), 7);
    ASSERT_TRUE(plain.process(expected.data() + 3000, 3000));
    ASSERT_TRUE(probed.process(got.data() + 3000, 3000));
    expectNearStream(expected, got, 0.0);
}

template <typename D>
void expectUnchangedSettingsKeepTheStream()
{
    // A rate equal to within fuzzy comparison and the current cutoff change nothing: the DC
    // blocker's state and the filter's tail run on.
    const std::vector<cd> input = testSignal(8000, 44100.0, 250.0, 5);
    D plain, touched;
    std::vector<cd> expected = input, got = input;
    ASSERT_TRUE(plain.process(expected.data(), 4000));
    ASSERT_TRUE(touched.process(got.data(), 4000));
    touched.setSampleRate(44100.0 * (1.0 + 1e-14));
    touched.setCutoff(5000.0);
    ASSERT_TRUE(plain.process(expected.data() + 4000, 4000));
    ASSERT_TRUE(touched.process(got.data() + 4000, 4000));
    expectNearStream(expected, got, 0.0);
}

} // namespace

TEST(DemodulatorAM, EnvelopeOnBothFieldsFeedsPostFilterAndDcBlocker)
{
    // Reference chain: the magnitude m computed here as (m, m), then a filter of the same
    // design and a DC blocker at the same rate.
    struct Case {
        const char* name;
        std::vector<cd> input;
    };
    const Case cases[] = {
        {"constant (3, 4) is (5, 5)", std::vector<cd>(3000, cd(3.0, 4.0))},
        {"constant (-3, -4) is (5, 5)", std::vector<cd>(3000, cd(-3.0, -4.0))},
        {"noise", testsig::noise(5000, 1.0, 21)},
        {"a block of 40,000 samples", testSignal(40000, 44100.0, 800.0, 22)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<cd> expected(c.input.size());
        for (size_t i = 0; i < c.input.size(); ++i) {
            const double m = std::hypot(c.input[i].re, c.input[i].im);
            expected[i] = cd(m, m);
        }
        FastFir64f filter;
        filter.setTaps(500);
        filter.setBand(0.0, 5000.0 / 44100.0);
        DcBlocker64f dc;
        dc.setSampleRate(44100.0);
        ASSERT_TRUE(filter.process(expected.data(), int(expected.size())));
        dc.process(expected.data(), int(expected.size()));

        std::vector<cd> got = c.input;
        DemodulatorAM64f am;
        ASSERT_TRUE(am.process(got.data(), int(got.size())));
        expectNearStream(expected, got, 1e-12);
    }
}

TEST(DemodulatorAM, ModulatedCarrierGivesTheToneWithoutDc)
{
    // A (1 + m cos wt) on any carrier offset: the envelope tone (m/2)(e^jwt + e^-jwt) on both
    // fields, i.e. (1 + j) times it; the complex post filter passes only +w, so each field
    // carries a tone of amplitude (m/2) sqrt 2 (times the DC blocker's gain) and -w is gone.
    const double rate = 44100.0, fm = 1000.0, m = 0.5;
    for (double fc : {0.0, 1500.0, -2500.0}) {
        SCOPED_TRACE(fc);
        std::vector<cd> x = testsig::amSignal(44100, rate, fc, fm, m);
        DemodulatorAM64f am;
        processInBlocks(am, x, 1024);
        const int from = 8820, to = 44100;
        EXPECT_NEAR(crossingFrequency(x, from, to, rate), fm, 0.05);
        const double expected = 0.5 * m * std::sqrt(2.0) * dcBlockerGain(fm, rate);
        EXPECT_NEAR(componentAmplitude(x, from, to, fm, rate, true), expected, 0.01 * expected);
        EXPECT_NEAR(componentAmplitude(x, from, to, fm, rate, false), expected, 0.01 * expected);
        EXPECT_LT(std::abs(binAt(x, from, to, -fm, rate)), 1e-3 * std::abs(binAt(x, from, to, fm, rate)));
        EXPECT_NEAR(meanOf(x, from, to, true), 0.0, 1e-3);
        EXPECT_NEAR(meanOf(x, from, to, false), 0.0, 1e-3);
    }
}

TEST(DemodulatorAM, CutoffAndRateSetTheAudioBand)
{
    struct Case {
        double rate;
        double cutoff;
        double fm;
        bool passes;
    };
    const Case cases[] = {
        {48000.0, 2000.0, 1000.0, true}, {48000.0, 2000.0, 3500.0, false},
        {22050.0, 5000.0, 4000.0, true}, {22050.0, 3000.0, 4000.0, false},
        {44100.0, 5000.0, 4000.0, true}, {44100.0, 5000.0, 6500.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, cutoff " << c.cutoff << ", tone " << c.fm);
        DemodulatorAM64f am;
        am.setSampleRate(c.rate);
        am.setCutoff(c.cutoff);
        std::vector<cd> x = testsig::amSignal(int(c.rate / 2), c.rate, 0.0, c.fm, 0.5);
        processInBlocks(am, x, 512);
        const double level = std::abs(binAt(x, int(c.rate / 10), int(x.size()), c.fm, c.rate));
        const double expected = 0.25 * std::sqrt(2.0) * dcBlockerGain(c.fm, c.rate);
        if (c.passes)
            EXPECT_NEAR(level, expected, 0.01 * expected);
        else
            EXPECT_LT(level, 1e-3 * expected);
    }
}

TEST(DemodulatorAM, UnchangedSettingsKeepTheStream)
{
    expectUnchangedSettingsKeepTheStream<DemodulatorAM64f>();
}

TEST(DemodulatorAM, OneCallEqualsAnySplit)
{
    expectSplitInvariant<DemodulatorAM64f>();
}

TEST(DemodulatorAM, ResetBringsBackTheFirstOutput)
{
    expectResetBringsBackFirstOutput<DemodulatorAM64f>();
}

TEST(DemodulatorAM, RefusesBadArguments)
{
    expectBadArgumentsRefused<DemodulatorAM64f>();
}

TEST(DemodulatorSAM, LocksToAnOffsetCarrierAndGivesMinusTheEnvelope)
{
    // Once locked the loop frequency is -2 pi f0 / rate and I = -envelope, so the output is the
    // envelope detector's output negated (both run the same post filter and DC blocker).
    const double rate = 44100.0;
    for (double f0 : {300.0, -300.0, 150.0, -450.0}) {
        for (double a : {1.0, 0.05, 5.0}) {
            SCOPED_TRACE(testing::Message() << "offset " << f0 << " Hz, amplitude " << a);
            const std::vector<cd> input = testsig::amSignal(2 * 44100, rate, f0, 1000.0, 0.5, a);
            DemodulatorSAM64f sam;
            DemodulatorAM64f am;
            std::vector<cd> s = input, e = input;
            for (int i = 0; i < int(s.size()); i += 441) {
                ASSERT_TRUE(sam.process(s.data() + i, 441));
                ASSERT_TRUE(am.process(e.data() + i, 441));
                if (i >= 44100) { // within a second: settled to a fraction of a hertz
                    ASSERT_NEAR(sam.currentFrequency() * rate / (2.0 * kPi), -f0, 0.25) << i;
                }
            }
            for (int n = 44100; n < int(s.size()); ++n) {
                ASSERT_NEAR(s[n].re, -e[n].re, 1e-3 * a) << n;
                ASSERT_NEAR(s[n].im, -e[n].im, 1e-3 * a) << n;
            }
        }
    }
}

TEST(DemodulatorSAM, DemodulatesTheAmTestTone)
{
    const double rate = 44100.0, fm = 1000.0, m = 0.5;
    std::vector<cd> x = testsig::amSignal(2 * 44100, rate, -250.0, fm, m);
    DemodulatorSAM64f sam;
    processInBlocks(sam, x, 1024);
    const int from = 44100, to = 2 * 44100;
    EXPECT_NEAR(crossingFrequency(x, from, to, rate), fm, 0.05);
    const double expected = 0.5 * m * std::sqrt(2.0) * dcBlockerGain(fm, rate);
    EXPECT_NEAR(componentAmplitude(x, from, to, fm, rate, true), expected, 0.01 * expected);
    EXPECT_NEAR(componentAmplitude(x, from, to, fm, rate, false), expected, 0.01 * expected);
    EXPECT_NEAR(meanOf(x, from, to, true), 0.0, 1e-3);
    // Unlocked, the beat at the carrier offset would dominate.
    EXPECT_LT(std::abs(binAt(x, from, to, 250.0, rate)), 1e-3);
}

TEST(DemodulatorSAM, PhaseStaysWithinTwoPiForAnyBlockLength)
{
    const double rate = 44100.0;
    for (double f0 : {200.0, 3000.0, -9000.0}) {
        SCOPED_TRACE(f0);
        DemodulatorSAM64f sam;
        long start = 0;
        for (int len : {1, 2, 255, 4096, 100000, 300000, 3}) {
            std::vector<cd> x = testsig::tone(len, f0, rate, 1.0, 0.0, start);
            start += len;
            ASSERT_TRUE(sam.process(x.data(), len));
            EXPECT_LT(std::fabs(sam.currentPhase()), 2.0 * kPi) << len;
        }
    }
}

TEST(DemodulatorSAM, ResetReturnsTheLoopToRest)
{
    DemodulatorSAM64f sam;
    std::vector<cd> x = testsig::tone(20000, 300.0, 44100.0);
    ASSERT_TRUE(sam.process(x.data(), int(x.size())));
    ASSERT_NE(sam.currentFrequency(), 0.0);
    sam.reset();
    EXPECT_EQ(sam.currentFrequency(), 0.0);
    EXPECT_EQ(sam.currentPhase(), 0.0);
    expectResetBringsBackFirstOutput<DemodulatorSAM64f>();
}

TEST(DemodulatorSAM, UnchangedSettingsKeepTheStream)
{
    expectUnchangedSettingsKeepTheStream<DemodulatorSAM64f>();
}

TEST(DemodulatorSAM, OneCallEqualsAnySplit)
{
    expectSplitInvariant<DemodulatorSAM64f>();
}

TEST(DemodulatorSAM, RefusesBadArguments)
{
    expectBadArgumentsRefused<DemodulatorSAM64f>();
}
