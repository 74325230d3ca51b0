// Window32f and Window64f: tables against the closed forms, gains, unknown kinds, when tables
// are (not) recomputed, and the in-place multiplications with their refusals.
#include "blocks/window.h"
#include "support/messagelog.h"
#include "support/signals.h"
#include "support/streaming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

using teststream::randomBlock;

} // namespace

// Exposes the table and the scratch buffers for inspection.
struct WindowProbe
{
    // The return type is auto because the two windows hold tables of different element types. The
    // pointer still belongs to the window and is writable even through a const one.
    template <typename W>
    static auto coefs(const W& w) { return w.coefs.get(); }
    template <typename W>
    static auto reBuffer(const W& w) { return w.reBuffer.get(); }
    template <typename W>
    static auto imBuffer(const W& w) { return w.imBuffer.get(); }
    template <typename W>
    static int type(const W& w) { return w.type; }
};

namespace {

template <typename W>
struct Probe : W {
    // W is named explicitly so that the argument binds as the base. Deduced, it would be Probe<W>,
    // whose coefs() function hides the field of that name, and .get() would not compile.
    auto coefs() const { return WindowProbe::coefs<W>(*this); }
    auto reBuffer() const { return WindowProbe::reBuffer<W>(*this); }
    auto imBuffer() const { return WindowProbe::imBuffer<W>(*this); }
    int type() const { return WindowProbe::type<W>(*this); }
};

// Widens the coefficients to double, which is exact for float, so both window types compare
// against the same expectations.
template <typename W>
std::vector<double> table(const Probe<W>& w)
{
    return std::vector<double>(w.coefs(), w.coefs() + w.length());
}

// Uses a fresh window each time, so no earlier kind or length affects the result, and returns a
// copy that outlives it.
template <typename W>
std::vector<double> tableOf(int kind, int n)
{
    Probe<W> w;
    w.set(kind, n);
    return table(w);
}

// Gains in dB by kind; Rectangular (0) is not divided.
const double kGainDb[14] = {0, -3.93, -1.5, -6, -6, -5.37, -7.54, -8.91, -9, -8.8, 1, -14, -9.48, -5.96};

// w(i) of each kind before the gain division, written from the window definitions.
double closedForm(int kind, int i, int n)
{
    const double pi = testsig::kPi;
    // Needs n of at least 2, as n = 1 would divide zero by zero; the one-point test asks for the
    // middle of three points instead.
    const double t = double(i) / (n - 1);   // 0 .. 1 along the window
    const auto c = [&](int k) { return std::cos(2.0 * pi * k * t); };
    const auto gauss = [&](double s) {
        // The integer half puts the peak left of the middle for even n. For n = 4 and s = 0.5, m
        // is 1 and x runs -2, 0, 2, 4, giving 0.1353, 1, 0.1353 and 0.000335 before the gain
        // division.
        const int m = (n - 1) / 2;
        const double x = (i - m) / (s * m);
        return std::exp(-x * x / 2.0);
    };
    switch (kind) {
    case 0: return 1.0;
    case 1: return std::sin(pi * t);
    case 2: {
        const double x = 2.0 * t - 1.0;
        // The middle of an odd length has x = 0, where sin(x)/x is 0/0; its limit there is 1.
        return x == 0.0 ? 1.0 : std::sin(x) / x;
    }
    case 3: {
        // Rises by 1/h from both ends; an even length has h/h in both middle points.
        const int h = n / 2;
        // Distance to the nearer end. For n = 6, h is 3 and d runs 0, 1, 2, 2, 1, 0, so the values
        // are 0, 1/3, 1, 1, 1/3, 0; for n = 5 they are 0, 1/2, 1, 1/2, 0.
        const int d = std::min(i, n - 1 - i);
        return (n % 2 == 0 && d == h - 1) ? 1.0 : double(d) / h;
    }
    case 4: return 0.5 - 0.5 * c(1);
    case 5: return 0.54 - 0.46 * c(1);
    case 6: return 0.42 - 0.5 * c(1) + 0.08 * c(2);
    case 7: return 0.35875 - 0.48829 * c(1) + 0.14128 * c(2) - 0.01168 * c(3);
    case 8: return 0.355768 - 0.487396 * c(1) + 0.144232 * c(2) - 0.012604 * c(3);
    case 9: return 0.3635819 - 0.4891775 * c(1) + 0.1365995 * c(2) - 0.0106411 * c(3);
    case 10: return 1.0 - 1.93 * c(1) + 1.29 * c(2) - 0.388 * c(3) + 0.032 * c(4);
    case 11: return gauss(0.3);
    case 12: return gauss(0.5);
    case 13: return gauss(1.2);
    }
    return 0.0;
}

// Turns the decibel gain into the divisor of the table: -6 dB gives 0.501, which raises the values
// by 1.995, while the +1 dB of kind 10 lowers them. The kind indexes kGainDb, so it must be 0 to
// 13.
double amplitude(int kind)
{
    return kind == 0 ? 1.0 : std::pow(10.0, kGainDb[kind] / 20.0);
}

// Rounds twice, the decibel value to float before the power and the result after it, to match the
// divisor that Window32f::dbToGain gives.
float amplitude32(int kind)
{
    return kind == 0 ? 1.0f : float(std::pow(10.0, double(float(kGainDb[kind])) / 20.0));
}

// Only declared, so a further window type does not compile in the typed tests until it has its own
// expected values and tolerance.
template <typename W>
struct Traits;
template <>
struct Traits<Window32f> {
    using T = float;
    static double expected(int kind, int i, int n) { return closedForm(kind, i, n) / amplitude32(kind); }
    // About twelve float epsilons. The closed-form tests multiply it by the expected value where
    // that exceeds 1, so it acts as a relative bound there and an absolute one below.
    static constexpr double tol = 1.5e-6;
};
template <>
struct Traits<Window64f> {
    using T = double;
    static double expected(int kind, int i, int n) { return closedForm(kind, i, n) / amplitude(kind); }
    static constexpr double tol = 1e-12;
};

} // namespace

// Holds no state; it only gives the typed tests the sample type and the matching complex type.
template <typename W>
class WindowTest : public ::testing::Test
{
protected:
    using T = typename Traits<W>::T;
    using C = Zelvaro::complex<T>;
};

using WindowTypes = ::testing::Types<Window32f, Window64f>;
TYPED_TEST_SUITE(WindowTest, WindowTypes);

TEST(Window, PublishedValues)
{
    // At the centre the four coefficients of kind 8 add up to 1, so only the gain remains: 1 /
    // 10^(-9/20) = 2.818383.
    const double nuttallCentre = 2.818383;
    // The kind 10 terms sum to 1 - 1.93 + 1.29 - 0.388 + 0.032 = 0.004 at the ends, where every
    // cosine is 1, and to 4.64 at the centre, where the odd ones are -1.
    const double flatTopEnd = 0.004 / std::pow(10.0, 1.0 / 20.0);
    const double flatTopCentre = 4.64 / std::pow(10.0, 1.0 / 20.0);
    const struct {
        int kind, n;
        std::vector<double> values;
    } cases[] = {
        {4, 5, {0, 0.997631, 1.995262, 0.997631, 0}},
        {3, 5, {0, 0.997631, 1.995262, 0.997631, 0}},
        {3, 6, {0, 0.665087, 1.995262, 1.995262, 0.665087, 0}},
        {2, 3, {1.000090, 1.188502, 1.000090}},
        {12, 4, {0.403098, 2.978516, 0.403098, 0.000999}},
        {8, 5, {0, (0.355768 - 0.144232) / std::pow(10.0, -9.0 / 20), nuttallCentre,
                (0.355768 - 0.144232) / std::pow(10.0, -9.0 / 20), 0}},
        {10, 5, {flatTopEnd, (1 - 1.29 + 0.032) / std::pow(10.0, 1.0 / 20), flatTopCentre,
                 (1 - 1.29 + 0.032) / std::pow(10.0, 1.0 / 20), flatTopEnd}},
    };
    for (const auto& c : cases) {
        const std::vector<double> w64 = tableOf<Window64f>(c.kind, c.n);
        const std::vector<double> w32 = tableOf<Window32f>(c.kind, c.n);
        // Fatal on a mismatch, because the loop below indexes both tables up to c.n.
        ASSERT_EQ(int(w64.size()), c.n);
        ASSERT_EQ(int(w32.size()), c.n);
        for (int i = 0; i < c.n; ++i) {
            EXPECT_NEAR(w64[i], c.values[i], 1e-6) << "kind " << c.kind << " n " << c.n << " i " << i;
            EXPECT_NEAR(w32[i], c.values[i], 1.5e-6) << "kind " << c.kind << " n " << c.n << " i " << i;
        }
    }
    // Rectangular is exactly 1 and never divided.
    for (int n : {1, 7, 64})
        for (double v : tableOf<Window64f>(0, n))
            EXPECT_EQ(v, 1.0);
    for (double v : tableOf<Window32f>(0, 9))
        EXPECT_EQ(v, 1.0);
}

TEST(Window, TriangularRunsInTheTablesPrecision)
{
    // Window32f steps, accumulates and divides in single precision.
    const float step = float(1.0 / 3);
    const float gain = float(std::pow(10.0, -6.0 / 20.0));
    const std::vector<double> w32 = tableOf<Window32f>(3, 6);
    // The table was widened to double, so converting back to float recovers the stored value and
    // allows an exact comparison.
    EXPECT_EQ(float(w32[1]), step / gain);
    // The additions are spelled out one by one because each rounds to float; a plain 1.0f could
    // differ in the last bit.
    EXPECT_EQ(float(w32[2]), ((0.0f + step) + step + step) / gain);
    // The unrounded quotient is about 0.66508744, more than 5e-8 away from this value, so a table
    // computed in double precision would fail here.
    EXPECT_NEAR(w32[1], 0.6650875, 5e-8);
    const std::vector<double> w64 = tableOf<Window64f>(3, 6);
    EXPECT_NEAR(w64[1], 0.6650874, 5e-8);
    // The single-precision gain amplitude of Sine: -3.93 dB rounded to float first.
    EXPECT_FLOAT_EQ(Window32f::dbToGain(-3.93f), 0.6360628f);
    EXPECT_EQ(Window32f::dbToGain(-3.93f), float(std::pow(10.0, double(-3.93f) / 20.0)));
}

TYPED_TEST(WindowTest, EveryKindFollowsItsClosedForm)
{
    for (int kind = 0; kind <= 13; ++kind) {
        // The odd lengths have a true middle point; 8 covers the doubled middle of the triangle
        // and the off-centre Gaussian peak.
        for (int n : {7, 8, 33}) {
            Probe<TypeParam> w;
            w.set(kind, n);
            for (int i = 0; i < n; ++i) {
                const double want = Traits<TypeParam>::expected(kind, i, n);
                EXPECT_NEAR(w.coefs()[i], want, Traits<TypeParam>::tol * std::max(1.0, std::fabs(want)))
                    << "kind " << kind << " n " << n << " i " << i;
            }
        }
    }
}

TYPED_TEST(WindowTest, GainsMakeTheMeanCloseToOne)
{
    // The gain of kinds 1 and 3 to 9 is their mean within 0.025 dB.
    for (int kind : {1, 3, 4, 5, 6, 7, 8, 9}) {
        // Long tables keep the effect of the zero end points small. Kind 4 has a mean of 0.5 (n -
        // 1) / n, which costs 0.002 dB at n = 4000 but would cost 0.087 dB at n = 100. Its rounded
        // -6 dB gain already uses 0.021 dB of the limit.
        for (int n : {4000, 4001}) {
            const std::vector<double> w = tableOf<TypeParam>(kind, n);
            double sum = 0;
            for (double v : w)
                sum += v;
            EXPECT_LT(std::fabs(20.0 * std::log10(sum / n)), 0.025) << "kind " << kind << " n " << n;
        }
    }
}

TYPED_TEST(WindowTest, UnknownKindsAreStoredAndComputeNothing)
{
    for (int unknown : {14, -1}) {
        Probe<TypeParam> w;
        // Starts from a computed table, so that a setType which cleared or recomputed it would
        // show in the comparison below.
        w.set(4, 5);
        const std::vector<double> hann = table(w);
        w.setType(unknown);
        EXPECT_EQ(w.type(), unknown);
        EXPECT_EQ(table(w), hann);

        w.set(unknown, 9);   // new length: zeroed buffers, nothing computed
        EXPECT_EQ(w.length(), 9);
        EXPECT_EQ(table(w), std::vector<double>(9, 0.0));
    }
}

TYPED_TEST(WindowTest, UnchangedSettingsRecomputeNothing)
{
    using T = typename TestFixture::T;
    using C = typename TestFixture::C;
    Probe<TypeParam> w;
    w.set(4, 5);
    const T* buffer = w.coefs();
    w.coefs()[2] = T(42);   // marks the table: a recomputation would overwrite it
    // Repeats the current settings through each of the three setters, since each of them must
    // notice that nothing changed.
    w.setLength(5);
    w.setType(4);
    w.set(4, 5);
    EXPECT_EQ(w.coefs()[2], T(42));

    // A new kind at the same length keeps the buffers and recomputes the table.
    w.set(5, 5);
    EXPECT_EQ(w.coefs(), buffer);
    EXPECT_NEAR(w.coefs()[2], Traits<TypeParam>::expected(5, 2, 5), 1e-6);
    // With every sample at 1 - j, the real parts come out as the table itself and the imaginary
    // parts as its negative.
    std::vector<C> x(5, C(1, -1));
    ASSERT_TRUE(w.process(x.data(), 5));
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(x[i].re, Traits<TypeParam>::expected(5, i, 5), 1e-6) << i;
        EXPECT_NEAR(x[i].im, -Traits<TypeParam>::expected(5, i, 5), 1e-6) << i;
    }

    // A new length reallocates and computes the stored kind.
    w.setLength(7);
    EXPECT_EQ(w.length(), 7);
    // Kind 5 was set before the length changed. Point 3 of 7 is the centre, where 0.54 + 0.46 = 1
    // is divided by the gain, about 1.856.
    EXPECT_NEAR(w.coefs()[3], Traits<TypeParam>::expected(5, 3, 7), 1e-6);
}

TYPED_TEST(WindowTest, KindBeforeFirstLengthIsKeptForIt)
{
    Probe<TypeParam> w;
    // There is no table yet, so setType may only store the kind; calc on a null table raises
    // std::bad_alloc.
    EXPECT_NO_THROW(w.setType(4));
    EXPECT_EQ(w.type(), 4);
    w.setLength(5);
    EXPECT_NEAR(w.coefs()[1], 0.997631, 1.5e-6);
}

TYPED_TEST(WindowTest, ProcessMultipliesBothPartsByTheTable)
{
    using T = typename TestFixture::T;
    using C = typename TestFixture::C;
    const int n = 33;
    Probe<TypeParam> w;
    w.set(9, n);
    // Keeps the input, because process overwrites the block it is given.
    const std::vector<C> x = randomBlock<T>(n, 21);
    std::vector<C> y = x;
    ASSERT_TRUE(w.process(y.data(), n));
    const double tol = Traits<TypeParam>::tol;
    for (int i = 0; i < n; ++i) {
        const double want = Traits<TypeParam>::expected(9, i, n);
        EXPECT_NEAR(y[i].re, double(x[i].re) * want, tol * std::max(1.0, std::fabs(want))) << i;
        EXPECT_NEAR(y[i].im, double(x[i].im) * want, tol * std::max(1.0, std::fabs(want))) << i;
        // Exact equality holds because both sides are the same products, not two separate
        // calculations.
        EXPECT_EQ(w.reBuffer()[i], y[i].re) << i;   // the scratch holds the last block's parts
        EXPECT_EQ(w.imBuffer()[i], y[i].im) << i;
    }
}

TEST(Window, FloatArrayOverloadMultipliesByTheTable)
{
    Probe<Window32f> w;
    w.set(9, 16);
    const std::vector<double> r = testsig::uniform(16, -2.0, 2.0, 4);
    std::vector<float> x(r.begin(), r.end());
    ASSERT_TRUE(w.process(x.data(), 16));
    for (int i = 0; i < 16; ++i) {
        // The input is rounded to float first, as in x, so that its rounding does not count as an
        // error of the window.
        const double want = double(float(r[i])) * Traits<Window32f>::expected(9, i, 16);
        EXPECT_NEAR(x[i], want, 2 * Traits<Window32f>::tol * std::max(1.0, std::fabs(want))) << i;
    }

    MessageLog log;
    // The cast selects the float overload; a bare nullptr would fit the complex one equally well
    // and be ambiguous.
    EXPECT_FALSE(w.process(static_cast<float*>(nullptr), 16));
    EXPECT_FALSE(w.process(x.data(), 0));
    EXPECT_FALSE(w.process(x.data(), 15));
    // The null pointer and the zero count are reported as bad parameters, and 15 against a table
    // of 16 as a bad length.
    EXPECT_EQ(log.count(QtWarningMsg, "Incorrect input parameters!"), 2);
    EXPECT_EQ(log.count(QtWarningMsg, "Incorrect input length!"), 1);
}

TYPED_TEST(WindowTest, ProcessRefusesBadBlocksAndLeavesThemUntouched)
{
    using C = typename TestFixture::C;
    // One sample more than the table of 8 set below, so the refused count of 9 still lies within
    // the block.
    std::vector<C> x = randomBlock<typename TestFixture::T>(9, 8);
    const std::vector<C> original = x;
    const auto unchanged = [&] {
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i].re != original[i].re || x[i].im != original[i].im)
                return false;
        return true;
    };

    TypeParam empty;
    {
        // Each window gets a log in its own scope, so the message counts of the two do not mix.
        MessageLog log;
        // A count of 0 is refused as a bad parameter before any length comparison; a count of 1
        // gets past that check and fails on the length.
        EXPECT_FALSE(empty.process(x.data(), 0));
        EXPECT_FALSE(empty.process(x.data(), 1));
        EXPECT_EQ(log.count(QtWarningMsg, "Incorrect input parameters!"), 1);
        EXPECT_EQ(log.count(QtWarningMsg, "Incorrect input length!"), 1);
    }
    TypeParam w;
    w.set(9, 8);
    {
        MessageLog log;
        EXPECT_FALSE(w.process(static_cast<C*>(nullptr), 8));
        EXPECT_FALSE(w.process(x.data(), -1));
        EXPECT_FALSE(w.process(x.data(), 9));
        EXPECT_FALSE(w.process(x.data(), 7));
        EXPECT_EQ(log.count(QtWarningMsg, "Incorrect input parameters!"), 2);
        EXPECT_EQ(log.count(QtWarningMsg, "Incorrect input length!"), 2);
    }
    EXPECT_TRUE(unchanged());
}

TYPED_TEST(WindowTest, MissingTableRaisesOutOfMemory)
{
    using T = typename TestFixture::T;
    EXPECT_THROW(TypeParam::calc(static_cast<T*>(nullptr), 5, 4), std::bad_alloc);

    for (int n : {0, -3}) {
        Probe<TypeParam> w;
        // Begins with valid buffers, so the null pointers checked below show that the old ones
        // were released, not that none had existed.
        w.set(4, 5);
        EXPECT_THROW(w.setLength(n), std::bad_alloc) << n;
        // The new length is stored although the call threw, so the window is left with that length
        // and no buffers.
        EXPECT_EQ(w.length(), n);
        EXPECT_EQ(w.coefs(), nullptr);
        EXPECT_EQ(w.reBuffer(), nullptr);
        EXPECT_EQ(w.imBuffer(), nullptr);
        // A second window is needed to take set through the same failure from a valid state; the
        // new kind, too, is stored before the throw.
        Probe<TypeParam> v;
        v.set(4, 5);
        EXPECT_THROW(v.set(9, n), std::bad_alloc) << n;
        EXPECT_EQ(v.type(), 9);
        EXPECT_EQ(v.coefs(), nullptr);
    }
}

TYPED_TEST(WindowTest, ShortestLengthsGiveFiniteTables)
{
    // One point is the window's centre value; Gaussians of two points are 1 then 0.
    for (int kind = 0; kind <= 13; ++kind) {
        const std::vector<double> one = tableOf<TypeParam>(kind, 1);
        EXPECT_TRUE(std::isfinite(one[0])) << kind;
        // Kind 3 is left out because its single point is 0, not the centre value, as checked after
        // the loop.
        if (kind != 3) {
            EXPECT_NEAR(one[0], Traits<TypeParam>::expected(kind, 1, 3), 1e-6) << kind;
        }
        for (double v : tableOf<TypeParam>(kind, 2))
            EXPECT_TRUE(std::isfinite(v)) << kind;
    }
    EXPECT_EQ(tableOf<TypeParam>(3, 1)[0], 0.0);
    // The expectations are written out because closedForm has m = 0 for two points and would
    // divide zero by zero.
    const std::vector<double> g2 = tableOf<TypeParam>(12, 2);
    EXPECT_NEAR(g2[0], 1.0 / amplitude(12), 1e-6);
    EXPECT_EQ(g2[1], 0.0);
}
