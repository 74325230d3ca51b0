// The tone generator: closed-form values, phase carried across calls, accuracy over long runs
// against an exact reference, and its range refusals.
#include "platform/ipp.h"
#include "platform/kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// Checks the tone generator, and the mixer that multiplies data by such a tone, against angles
// found with exact integer arithmetic. exactCycles feeds referenceAngle, which runTone and
// runMixer use to judge the samples and the phase each call returns; they report the worst errors
// and the tests set the limits. Frequency is in cycles per sample within [0, 1) and phase in
// radians within [0, 2 pi). A run carries its phase from call to call, so its blocks must be made
// in order. The reference counts from the start of the run, so drift in the carried phase shows.
constexpr double kTwoPi = 6.283185307179586; // the double below 2 pi
// Used for the reference angles, while kTwoPi is the double that valid phases must stay below.
constexpr long double kTwoPiL = 6.283185307179586476925286766559L;

// frac(f n) for a double f in [0, 1) and n >= 0: f is M 2^-s with an integer M, so the
// product is an exact integer in 128 bits and its fraction is exact before the final rounding.
long double exactCycles(double f, long long n)
{
    // This also takes -0.0, which compares equal to 0.0.
    if (f == 0.0 || n == 0)
        return 0.0L;
    int e = 0;
    const double m = std::frexp(f, &e); // f = m 2^e, m in [0.5, 1)
    // A double carries 53 significant bits, so m times 2^53 is a whole number and the cast loses
    // nothing.
    const auto M = static_cast<unsigned long long>(std::ldexp(m, 53));
    // For f = 0.25, m is 0.5 and e is -1, so M = 2^52 and s = 54. With n = 5 the product is 5 *
    // 2^52, its low 54 bits are 2^52, and 2^52 / 2^54 gives 0.25, the fraction of 1.25.
    const int s = 53 - e;
    // Shifting a 128-bit value by 128 or more is undefined, which sets a lower limit on f. The
    // tests' smallest non-zero frequency, 1e-12, gives s = 92.
    EXPECT_LT(s, 128);
    const unsigned __int128 p =
        static_cast<unsigned __int128>(M) * static_cast<unsigned long long>(n);
    const unsigned __int128 mask = (static_cast<unsigned __int128>(1) << s) - 1;
    return std::ldexp(static_cast<long double>(p & mask), -s);
}

// The angle of sample n of a tone that started at phase0, reduced into [0, 2 pi).
long double referenceAngle(double phase0, double f, long long n)
{
    const long double a = phase0 + kTwoPiL * exactCycles(f, n);
    // Both terms of the sum stay below one turn, so a single subtraction is enough.
    return a >= kTwoPiL ? a - kTwoPiL : a;
}

long double circleDistance(long double a, long double b)
{
    // The remainder lies within half a turn of zero, so angles on either side of the wrap count as
    // close. For 6.28 and 0.01 the plain difference is 6.27, but the distance is about 0.013.
    return std::fabs(std::remainder(a - b, kTwoPiL));
}

struct RunResult {
    long double worstSample = 0; // largest |tone[n] - magn exp(j angle(n))| / magn
    long double worstPhase = 0;  // largest distance of a returned phase from the reference
    // Once false it stays false, since runTone combines it with the outcome of each call.
    bool phaseInRange = true;
};

// total samples of one tone, generated in calls of random lengths 1..16384, phase carried.
RunResult runTone(double f, double phase0, double magn, long long total, unsigned seed)
{
    RunResult r;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> lengths(1, 16384);
    std::vector<Ipp64fc> block(16384);
    double phase = phase0;
    long long done = 0;
    while (done < total) {
        // The last call is cut to what is left, so the run ends at exactly total samples.
        const int len = int(std::min<long long>(lengths(rng), total - done));
        EXPECT_EQ(ippsTone_64fc(block.data(), len, magn, f, &phase, ippAlgHintAccurate),
                  ippStsNoErr);
        for (int k = 0; k < len; ++k) {
            // The index counts from the start of the run, not of the block, so the reference never
            // uses the carried phase.
            const long double a = referenceAngle(phase0, f, done + k);
            const long double d =
                std::hypot(block[k].re - magn * std::cos(a), block[k].im - magn * std::sin(a));
            r.worstSample = std::max(r.worstSample, d / magn);
        }
        // Advanced before the phase check, because the returned phase belongs to the first sample
        // of the next call.
        done += len;
        r.worstPhase =
            std::max(r.worstPhase, circleDistance(phase, referenceAngle(phase0, f, done)));
        r.phaseInRange = r.phaseInRange && phase >= 0.0 && phase < kTwoPi;
    }
    return r;
}

// The fused mixer on total samples of random data in calls of random lengths 1..40000 (past a
// chunk of 16,384), phase carried: each output against input times the exact tone, relative
// to the input's magnitude; and against ippsTone_64fc followed by ippsMul_64fc_I.
struct MixResult {
    long double worstSample = 0; // largest |out - in exp(j angle(n))| / |in|
    long double worstPhase = 0;
    double worstAgainstTwoPass = 0;
};

MixResult runMixer(double f, double phase0, long long total, unsigned seed)
{
    MixResult r;
    VelmorToneTable table;
    // Built once per frequency and reused for the whole run. The phase is not part of this call
    // and goes into each mixer call instead.
    EXPECT_EQ(velmorToneTable(&table, f), ippStsNoErr);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> lengths(1, 40000);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Ipp64fc> in(40000), out(40000), tone(40000), twoPass(40000);
    // Each way of mixing carries its own phase from the same start, so the two can be compared
    // after each call.
    double phase = phase0, phase2 = phase0;
    long long done = 0;
    while (done < total) {
        const int len = int(std::min<long long>(lengths(rng), total - done));
        for (int k = 0; k < len; ++k)
            in[k] = Ipp64fc{u(rng), u(rng)};
        // Both ways work in place, so each gets a copy and in keeps the samples for the reference.
        out = in;
        EXPECT_EQ(velmorMulTone_64fc_I(&table, out.data(), len, &phase), ippStsNoErr);
        twoPass = in;
        EXPECT_EQ(ippsTone_64fc(tone.data(), len, 1.0, f, &phase2, ippAlgHintAccurate),
                  ippStsNoErr);
        EXPECT_EQ(ippsMul_64fc_I(tone.data(), twoPass.data(), len), ippStsNoErr);
        for (int k = 0; k < len; ++k) {
            const long double a = referenceAngle(phase0, f, done + k);
            const long double c = std::cos(a), s = std::sin(a);
            // The product in * exp(j a), written out in long double.
            const long double wr = in[k].re * c - in[k].im * s;
            const long double wi = in[k].re * s + in[k].im * c;
            const long double m = std::hypot((long double)in[k].re, (long double)in[k].im);
            // Dividing by the input's magnitude keeps small samples from hiding a relative error.
            r.worstSample = std::max(r.worstSample, std::hypot(out[k].re - wr, out[k].im - wi) / m);
            r.worstAgainstTwoPass = std::max(
                r.worstAgainstTwoPass,
                double(std::hypot(out[k].re - twoPass[k].re, out[k].im - twoPass[k].im) / m));
        }
        done += len;
        r.worstPhase =
            std::max(r.worstPhase, circleDistance(phase, referenceAngle(phase0, f, done)));
        // Exact equality is meant: a difference in the last bit would be carried into later calls.
        EXPECT_EQ(phase, phase2) << "the phase runs on as the tone generator's";
    }
    return r;
}

} // namespace

TEST(IppTone, QuarterRateToneHasClosedFormValues)
{
    std::vector<Ipp64fc> d(6, Ipp64fc{99.0, 99.0});
    double phase = 0.0;
    ASSERT_EQ(ippsTone_64fc(d.data(), 5, 2.0, 0.25, &phase, ippAlgHintAccurate), ippStsNoErr);
    // A quarter turn per sample, so the fifth sample is back at the first.
    const double want[5][2] = {{2, 0}, {0, 2}, {-2, 0}, {0, -2}, {2, 0}};
    for (int n = 0; n < 5; ++n) {
        EXPECT_NEAR(d[n].re, want[n][0], 1e-15) << n;
        EXPECT_NEAR(d[n].im, want[n][1], 1e-15) << n;
    }
    EXPECT_EQ(d[5].re, 99.0);              // exactly len samples written
    EXPECT_NEAR(phase, kTwoPi / 4, 1e-15); // 2 pi 1.25 reduced
}

TEST(IppTone, ThreeQuarterRateToneTurnsClockwise)
{
    // The mixer's shift by +0.25 is a tone of 0.75: (1, 0), (0, -1), (-1, 0), (0, 1).
    std::vector<Ipp64fc> d(4);
    double phase = 0.0;
    ASSERT_EQ(ippsTone_64fc(d.data(), 4, 1.0, 0.75, &phase, ippAlgHintAccurate), ippStsNoErr);
    const double want[4][2] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};
    for (int n = 0; n < 4; ++n) {
        EXPECT_NEAR(d[n].re, want[n][0], 1e-15) << n;
        EXPECT_NEAR(d[n].im, want[n][1], 1e-15) << n;
    }
    // Four steps of 0.75 make three whole turns. Rounding may leave the phase at 0 or just below 2
    // pi, and the distance on the circle accepts both.
    EXPECT_LT(circleDistance(phase, 0.0L), 1e-15L);
    EXPECT_TRUE(phase >= 0.0 && phase < kTwoPi);
}

TEST(IppTone, TenMillionSamplesInRandomBlocksStayWithin1e12)
{
    const RunResult r = runTone(0.3183098861837907, 1.234567, 1.0, 10000000, 1);
    EXPECT_LE(r.worstSample, 1e-12L);
    EXPECT_LE(r.worstPhase, 1e-12L);
    EXPECT_TRUE(r.phaseInRange);
}

TEST(IppTone, EdgeFrequenciesAndMagnitudesStayAccurate)
{
    struct Case {
        double f, phase0, magn;
    };
    // The rows take in both ends of the frequency range, including the largest double below 1, and
    // a start phase just below kTwoPi.
    const Case cases[] = {
        {0.0, 0.0, 1.0},
        {-0.0, 3.0, 1.0}, // the mixer's negative zero is a valid frequency
        {1e-12, 6.28318, 1.0},
        {0.25, 0.5, 1.0},
        {0.5, 0.0, 1.0},
        {0.75, 2.0, 0.001},
        {0.999999999, 1.0, 1.0},
        {std::nextafter(1.0, 0.0), 0.1, 1.0},
        {0.123456789012345, std::nextafter(kTwoPi, 0.0), 3.5},
    };
    unsigned seed = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        // The advancing seed gives each case its own sequence of call lengths.
        const RunResult r = runTone(c.f, c.phase0, c.magn, 300000, seed++);
        EXPECT_LE(r.worstSample, 1e-12L);
        EXPECT_LE(r.worstPhase, 1e-12L);
        EXPECT_TRUE(r.phaseInRange);
    }
}

TEST(IppTone, OneCallEqualsSplitCalls)
{
    const double f = 0.0421;
    std::vector<Ipp64fc> whole(400), parts(400);
    double p1 = 0.7, p2 = 0.7;
    ASSERT_EQ(ippsTone_64fc(whole.data(), 400, 1.0, f, &p1, ippAlgHintAccurate), ippStsNoErr);
    ASSERT_EQ(ippsTone_64fc(parts.data(), 100, 1.0, f, &p2, ippAlgHintAccurate), ippStsNoErr);
    // Continues from the p2 the first call left at sample 100, so the parts join without a jump.
    ASSERT_EQ(ippsTone_64fc(parts.data() + 100, 300, 1.0, f, &p2, ippAlgHintAccurate), ippStsNoErr);
    for (int n = 0; n < 400; ++n) {
        ASSERT_NEAR(whole[n].re, parts[n].re, 1e-14) << n;
        ASSERT_NEAR(whole[n].im, parts[n].im, 1e-14) << n;
    }
    EXPECT_NEAR(p1, p2, 1e-14);
}

TEST(IppTone, OutOfRangeArgumentsAreRefusedWritingNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double magn, f, phase;
        IppStatus want;
    };
    // Each row has one bad argument, so the wanted status is clear. 1.0 and kTwoPi are the
    // excluded upper ends of their ranges, while -1e-300 shows that the tiniest step below zero is
    // refused too.
    const Case cases[] = {
        {0.0, 0.1, 0.0, ippStsToneMagnErr},      {-1.0, 0.1, 0.0, ippStsToneMagnErr},
        {nan, 0.1, 0.0, ippStsToneMagnErr},      {-inf, 0.1, 0.0, ippStsToneMagnErr},
        {1.0, -1e-300, 0.0, ippStsToneFreqErr},  {1.0, -0.25, 0.0, ippStsToneFreqErr},
        {1.0, 1.0, 0.0, ippStsToneFreqErr},      {1.0, 1.5, 0.0, ippStsToneFreqErr},
        {1.0, nan, 0.0, ippStsToneFreqErr},      {1.0, inf, 0.0, ippStsToneFreqErr},
        {1.0, 0.1, -1e-300, ippStsTonePhaseErr}, {1.0, 0.1, kTwoPi, ippStsTonePhaseErr},
        {1.0, 0.1, 7.0, ippStsTonePhaseErr},     {1.0, 0.1, nan, ippStsTonePhaseErr},
        {1.0, 0.1, -inf, ippStsTonePhaseErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "magn " << c.magn << " f " << c.f << " phase " << c.phase);
        std::vector<Ipp64fc> d(8, Ipp64fc{42.0, -42.0});
        double phase = c.phase;
        EXPECT_EQ(ippsTone_64fc(d.data(), 8, c.magn, c.f, &phase, ippAlgHintAccurate), c.want);
        // Compared as bytes because NaN is unequal even to itself, so EXPECT_EQ would fail on an
        // unchanged NaN phase.
        EXPECT_EQ(std::memcmp(&phase, &c.phase, sizeof phase), 0) << "phase changed";
        for (const Ipp64fc& v : d)
            ASSERT_TRUE(v.re == 42.0 && v.im == -42.0);
    }
    // Null pointers and lengths below 1 come first, before the ranges.
    double phase = 0.5;
    std::vector<Ipp64fc> d(4, Ipp64fc{42.0, -42.0});
    EXPECT_EQ(ippsTone_64fc(nullptr, 4, 1.0, 0.1, &phase, ippAlgHintAccurate), ippStsNullPtrErr);
    EXPECT_EQ(ippsTone_64fc(d.data(), 4, 1.0, 0.1, nullptr, ippAlgHintAccurate), ippStsNullPtrErr);
    EXPECT_EQ(ippsTone_64fc(d.data(), 0, 1.0, 0.1, &phase, ippAlgHintAccurate), ippStsSizeErr);
    EXPECT_EQ(ippsTone_64fc(d.data(), -3, 1.0, 0.1, &phase, ippAlgHintAccurate), ippStsSizeErr);
    EXPECT_EQ(phase, 0.5);
    for (const Ipp64fc& v : d)
        ASSERT_TRUE(v.re == 42.0 && v.im == -42.0);
}

TEST(FusedMixer, FollowsTheExactToneAndTheTwoPassMixer)
{
    struct Case {
        double f, phase0;
    };
    const Case cases[] = {
        {0.0, 0.0},    {-0.0, 3.0},   {1e-12, 6.28318},        {0.25, 0.5},
        {0.5, 0.0},    {0.75, 2.0},   {0.999999999, 1.0},      {std::nextafter(1.0, 0.0), 0.1},
        {0.1234567, std::nextafter(kTwoPi, 0.0)}, {0.3183098861837907, 1.234567},
    };
    unsigned seed = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        const MixResult r = runMixer(c.f, c.phase0, 400000, seed++);
        EXPECT_LE(r.worstSample, 1e-12L);
        EXPECT_LE(r.worstPhase, 1e-12L);
        // Tighter than the limit against the exact tone, since both mixers continue from equal
        // phases and share whatever drift those carry.
        EXPECT_LE(r.worstAgainstTwoPass, 1e-14);
    }
}

TEST(FusedMixer, RefusesWritingNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    VelmorToneTable table;
    EXPECT_EQ(velmorToneTable(nullptr, 0.1), ippStsNullPtrErr);
    for (double f : {-1e-300, 1.0, nan})
        EXPECT_EQ(velmorToneTable(&table, f), ippStsToneFreqErr) << f;
    // The cases below need a valid table, so that their own bad argument is what gets refused.
    ASSERT_EQ(velmorToneTable(&table, 0.1), ippStsNoErr);

    struct Case {
        // Each flag replaces one pointer by null in the call below, leaving the other arguments
        // valid.
        bool nullTable, nullData, nullPhase;
        int len;
        double phase;
        IppStatus want;
    };
    const Case cases[] = {
        {true, false, false, 4, 0.5, ippStsNullPtrErr},  {false, true, false, 4, 0.5, ippStsNullPtrErr},
        {false, false, true, 4, 0.5, ippStsNullPtrErr},  {false, false, false, 0, 0.5, ippStsSizeErr},
        {false, false, false, -2, 0.5, ippStsSizeErr},   {false, false, false, 4, -1e-300, ippStsTonePhaseErr},
        {false, false, false, 4, kTwoPi, ippStsTonePhaseErr}, {false, false, false, 4, nan, ippStsTonePhaseErr},
    };
    for (const Case& c : cases) {
        std::vector<Ipp64fc> d(4, Ipp64fc{42.0, -42.0});
        double phase = c.phase;
        EXPECT_EQ(velmorMulTone_64fc_I(c.nullTable ? nullptr : &table, c.nullData ? nullptr : d.data(),
                                       c.len, c.nullPhase ? nullptr : &phase),
                  c.want);
        // Byte comparison again, for the NaN row. With nullPhase the mixer never receives this
        // variable, so the check holds trivially.
        EXPECT_EQ(std::memcmp(&phase, &c.phase, sizeof phase), 0) << "phase changed";
        for (const Ipp64fc& v : d)
            ASSERT_TRUE(v.re == 42.0 && v.im == -42.0);
    }
}
