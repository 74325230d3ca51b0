// The sample type, the sizing rule, the fast approximations and the accumulate buffer.
#include "blocks/accumulatebuffer.h"
#include "blocks/complex.h"
#include "blocks/fastmath.h"
#include "support/messagelog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using cd = Zelvaro::complex<double>;

// Pins the small pieces the signal blocks share: the complex sample's zero default and layout, the
// power-of-two rounding, two fast approximations and the accumulate buffer. The approximations are
// held both to their own exact outputs and to an error bound against the standard library. The
// buffer tests write numbered samples and read them back oldest first, so a value that comes back
// tells which sample survived and where it landed. Destinations that must be overwritten, or must
// stay untouched, are filled with a marker beforehand.
TEST(Complex, DefaultIsZeroAndLayoutIsTwoFields)
{
    // new cd[8] without parentheses only default-initialises, so these zeros have to come from the
    // constructor itself.
    std::unique_ptr<cd[]> a(new cd[8]);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(a[i].re, 0.0);
        EXPECT_EQ(a[i].im, 0.0);
    }
    std::vector<Zelvaro::complex<float>> v;
    v.resize(3);
    EXPECT_EQ(v[2].re, 0.0f);
    cd c(1.5, -2.5);
    // Code that views samples as plain doubles relies on re coming first and im directly after it.
    const double* raw = reinterpret_cast<const double*>(&c);
    EXPECT_EQ(raw[0], 1.5);
    EXPECT_EQ(raw[1], -2.5);
}

TEST(NextPowerOfTwo, Table)
{
    // Zero stays zero and an exact power maps to itself, while 65 goes up to 128. Above 2^31 the
    // next power, 2^32, does not fit in 32 bits, and the result is 0.
    const struct { uint32_t in, out; } cases[] = {
        {0, 0}, {1, 1}, {2, 2}, {3, 4}, {64, 64}, {65, 128}, {1000, 1024}, {32768, 32768},
        {2147483648u, 2147483648u}, {2147483649u, 0}, {0xffffffffu, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nextPowerOfTwo(c.in), c.out) << c.in;
}

TEST(FastAtan2, ClosedFormValues)
{
    // These are the approximation's own values, not the true angles: (1, 1) gives 0.78954625 where
    // pi/4 is 0.78539816. (-0.5, -1) has the same ratio as (1, 2), so its result is 0.46728969 -
    // pi = -2.6743031.
    const struct { float y, x, expected; } cases[] = {
        {0.0f, 0.0f, 0.0f},       {1.0f, 0.0f, 1.5707963f},   {-1.0f, 0.0f, -1.5707963f},
        {1.0f, 1.0f, 0.78954625f}, {0.0f, -1.0f, 3.1415927f}, {-0.5f, -1.0f, -2.6743031f},
        {1.0f, 2.0f, 0.46728969f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(fastAtan2(c.y, c.x), c.expected, 1e-6f) << c.y << ", " << c.x;
    // With x zero, a NaN y must come out as the negative quarter turn instead of spreading as NaN.
    EXPECT_EQ(fastAtan2(std::nanf(""), 0.0f), -1.5707963f);
}

TEST(FastAtan2, ErrorAgainstAtan2IsSmallAllRound)
{
    for (int i = 0; i < 3600; ++i) {
        // The half step puts the angles at -179.95, -179.85 ... 179.95 degrees, so none falls on
        // an axis or on the jump between -pi and pi, where a tiny error would look like a full
        // turn.
        const double a = -M_PI + (i + 0.5) * (2.0 * M_PI / 3600);
        const float got = fastAtan2(float(std::sin(a)), float(std::cos(a)));
        EXPECT_NEAR(got, a, 0.0055) << a;
    }
}

TEST(FastInvSqrt, ValueAndRelativeError)
{
    // The exact answer is 0.5; the approximation is low by about 0.17 percent, just inside the
    // 0.002 bound used below.
    EXPECT_NEAR(fastInvSqrt(4.0f), 0.49915406f, 1e-7f);
    std::mt19937 gen(3);
    // Drawing the exponent spreads the inputs evenly over sixty decades; drawing the value itself
    // would leave nearly all of them near the top.
    std::uniform_real_distribution<float> exponent(-30.0f, 30.0f);
    for (int i = 0; i < 10000; ++i) {
        const float m = std::pow(10.0f, exponent(gen));
        const double exact = 1.0 / std::sqrt(double(m));
        EXPECT_LT(std::fabs(fastInvSqrt(m) - exact) / exact, 0.002) << m;
    }
}

namespace {
// Half-open range: ramp(0, 10) gives the ten samples 0 to 9. The imaginary part is the negated
// index, so swapped fields would show.
std::vector<cd> ramp(int from, int to)
{
    std::vector<cd> v;
    for (int i = from; i < to; ++i)
        v.push_back(cd(i, -i));
    return v;
}
} // namespace

TEST(AccumulateBuffer, CapacityRule)
{
    // The capacity is never below 64, even for zero or negative requests; larger ones round up to
    // a power of two.
    const struct { int n, capacity; } cases[] = {
        {0, 64}, {10, 64}, {-5, 64}, {64, 64}, {65, 128}, {32768, 32768},
    };
    for (const auto& c : cases) {
        AccumulateBuffer<cd> b(c.n);
        EXPECT_EQ(b.capacity(), c.capacity) << c.n;
    }
}

TEST(AccumulateBuffer, ReadsOldestFirstWithZerosInFront)
{
    AccumulateBuffer<cd> b(64);
    std::vector<cd> out(64, cd(7, 7));
    b.read(out.data(), 64);
    for (const cd& s : out)
        EXPECT_EQ(s.re, 0.0);

    const auto s = ramp(0, 10);
    b.write(s.data(), 10);
    b.read(out.data(), 64);
    for (int i = 0; i < 54; ++i)
        EXPECT_EQ(out[i].re, 0.0) << i;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(out[54 + i].re, double(i));

    // A short read also starts at the oldest position: it returns the first ten of the 64 slots,
    // still zeros, and not the ten samples just written.
    std::vector<cd> first(10, cd(7, 7));
    b.read(first.data(), 10);
    for (const cd& x : first)
        EXPECT_EQ(x.re, 0.0);
}

TEST(AccumulateBuffer, AnySplitKeepsTheLastCapacitySamples)
{
    const auto s = ramp(0, 100);
    // Each split adds up to 100 with no block above the capacity. Among them are a write that
    // fills the ring exactly, a full-size write starting at slot 36, and one that straddles the
    // end (50 + 50).
    const std::vector<std::vector<int>> splits = {{64, 36}, {100 - 64, 64}, {1, 63, 1, 35},
                                                  {50, 50}, {7, 7, 7, 7, 7, 7, 7, 51}};
    for (const auto& split : splits) {
        AccumulateBuffer<cd> b(64);
        int at = 0;
        for (int n : split) {
            b.write(s.data() + at, n);
            at += n;
        }
        ASSERT_EQ(at, 100);
        std::vector<cd> out(64);
        b.read(out.data(), 64);
        for (int i = 0; i < 64; ++i) {
            // Of 100 samples the ring keeps the last 64, so the oldest one left is 100 - 64 = 36.
            EXPECT_EQ(out[i].re, double(36 + i));
            EXPECT_EQ(out[i].im, -double(36 + i));
        }
        // Reading consumes nothing.
        std::vector<cd> again(64);
        b.read(again.data(), 64);
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(again[i].re, out[i].re);
    }
}

TEST(AccumulateBuffer, RefusesOversizedAndIgnoresEmptyCounts)
{
    AccumulateBuffer<cd> b(64);
    // 65 samples, one more than fits, starting at 1 so that anything stored by mistake reads back
    // as non-zero.
    const auto s = ramp(1, 66);
    {
        MessageLog log;
        b.write(s.data(), 65);
        EXPECT_EQ(log.count(QtWarningMsg, "Input buffer is more than allowed."), 1);
        std::vector<cd> out(65, cd(9, 9));
        b.read(out.data(), 65);
        EXPECT_EQ(log.count(QtWarningMsg, "Input buffer is more than allowed."), 2);
        EXPECT_EQ(out[0].re, 9.0);
        // The refused write must have stored nothing, not even the 64 samples that would have
        // fitted.
        b.read(out.data(), 64);
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(out[i].re, 0.0);
    }
    // Unlike oversized counts, zero and negative ones return without a warning and leave the
    // destination alone.
    MessageLog log;
    b.write(s.data(), 0);
    b.write(s.data(), -1);
    std::vector<cd> out(4, cd(9, 9));
    b.read(out.data(), 0);
    b.read(out.data(), -3);
    EXPECT_EQ(log.size(), 0);
    EXPECT_EQ(out[0].re, 9.0);
}

TEST(AccumulateBuffer, ClearAndResizeStartOver)
{
    AccumulateBuffer<cd> b(64);
    const auto s = ramp(1, 41);
    b.write(s.data(), 40);
    b.clear();
    std::vector<cd> out(64, cd(9, 9));
    b.read(out.data(), 64);
    for (const cd& x : out)
        EXPECT_EQ(x.re, 0.0);
    // Only what is written after a clear comes back: a full ring of samples, a clear, ten new
    // ones, and the oldest-first read shows those ten last, behind zeros.
    const auto full = ramp(300, 364);
    b.write(full.data(), 64);
    b.clear();
    const auto few = ramp(200, 210);
    b.write(few.data(), 10);
    b.read(out.data(), 64);
    for (int i = 0; i < 54; ++i)
        EXPECT_EQ(out[i].re, 0.0) << i;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(out[54 + i].re, 200.0 + i);
    b.clear();
    const auto t = ramp(100, 164);
    b.write(t.data(), 64);
    b.read(out.data(), 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(out[i].re, 100.0 + i);

    b.resize(64);
    b.read(out.data(), 64);
    EXPECT_EQ(out[0].re, 100.0); // same capacity: nothing changes
    // 100 rounds up to 128, a real change of capacity, so the old samples are dropped and the
    // buffer reads as zeros.
    b.resize(100);
    EXPECT_EQ(b.capacity(), 128);
    std::vector<cd> big(128, cd(9, 9));
    b.read(big.data(), 128);
    for (const cd& x : big)
        EXPECT_EQ(x.re, 0.0);
}
