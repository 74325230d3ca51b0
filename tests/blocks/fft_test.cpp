// FFT32f and FFT64f: size handling, refusals, scaling modes, and agreement with a plain DFT.
#include "blocks/fft.h"
#include "support/messagelog.h"
#include "support/signals.h"
#include "support/streaming.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <complex>
#include <vector>

namespace {

using teststream::randomBlock;

// Maps each transform type to its sample type and its allowed error. The primary template has no
// definition, so a transform type without its own specialization fails to compile instead of
// running with a wrong tolerance.
template <typename F>
struct Precision;
template <>
struct Precision<FFT32f> {
    using T = float;
    static constexpr double tol = 2e-6;   // relative to the block's energy
};
template <>
struct Precision<FFT64f> {
    using T = double;
    static constexpr double tol = 1e-13;
};

// Unscaled DFT in long double; sign -1 forward, +1 inverse.
template <typename T>
std::vector<std::complex<long double>> naiveDft(const std::vector<Zelvaro::complex<T>>& x, int sign)
{
    const int n = int(x.size());
    const long double pi = 3.141592653589793238462643383279L;
    // One turn of the circle is enough: the factor depends only on k * t modulo n.
    std::vector<std::complex<long double>> twiddle(n);
    for (int t = 0; t < n; ++t)
        twiddle[t] = std::polar(1.0L, sign * 2.0L * pi * t / n);
    std::vector<std::complex<long double>> out(n);
    for (int k = 0; k < n; ++k) {
        std::complex<long double> acc = 0;
        // With n = 8, k = 3 and t = 5 the product 15 wraps to twiddle[7]. The product is formed in
        // long long because k * t would overflow an int once n passes about 46000.
        for (int t = 0; t < n; ++t)
            acc += std::complex<long double>(x[t].re, x[t].im) * twiddle[(long long)k * t % n];
        out[k] = acc;
    }
    return out;
}

// Largest deviation of got from factor * want, relative to want's rms magnitude.
template <typename T, typename U>
double relativeError(const std::vector<Zelvaro::complex<T>>& got, const std::vector<U>& want,
                     double factor = 1.0)
{
    double energy = 0, worst = 0;
    // The loop runs over want, so got must hold at least as many samples.
    for (size_t i = 0; i < want.size(); ++i) {
        const std::complex<double> w(double(std::real(want[i])) * factor,
                                     double(std::imag(want[i])) * factor);
        energy += std::norm(w);
        worst = std::max(worst, std::abs(std::complex<double>(got[i].re, got[i].im) - w));
    }
    // Dividing by the rms makes one tolerance fit blocks of different size and scale. An empty
    // want gives 0/0, a NaN, which fails the EXPECT_LT checks made on this result.
    return worst / std::sqrt(energy / want.size());
}

// Turns a block of library samples into std::complex, so that relativeError can take it as its
// reference through std::real and std::imag.
template <typename T>
std::vector<std::complex<long double>> asComplex(const std::vector<Zelvaro::complex<T>>& x)
{
    std::vector<std::complex<long double>> v;
    for (const auto& s : x)
        v.emplace_back(s.re, s.im);
    return v;
}

// Compares by value with ==, without tolerance: 0 and -0 count as equal, and a NaN makes the
// blocks differ.
template <typename T>
bool sameBits(const std::vector<Zelvaro::complex<T>>& a, const std::vector<Zelvaro::complex<T>>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i].re == b[i].re && a[i].im == b[i].im))
            return false;
    return a.size() == b.size();
}

} // namespace

// Holds no state, only names that depend on the transform under test. The base class is a
// dependent type in the test bodies, so they must reach these names through TestFixture.
template <typename F>
class FftTest : public ::testing::Test
{
protected:
    using T = typename Precision<F>::T;
    using C = Zelvaro::complex<T>;
    static constexpr auto Forward = F::Forward;
    static constexpr auto Inverse = F::Inverse;
    static constexpr auto ScaleForward = F::ScaleForward;
    static constexpr auto ScaleInverse = F::ScaleInverse;
};

using FftTypes = ::testing::Types<FFT32f, FFT64f>;
TYPED_TEST_SUITE(FftTest, FftTypes);

TYPED_TEST(FftTest, RefusesBadSizesAndKeepsTheTransformSetUpBefore)
{
    using C = typename TestFixture::C;
    TypeParam fft;
    ASSERT_TRUE(fft.setSize(1024));
    // Negative sizes, sizes below 2 and sizes that are no power of two. 0, 1 and INT_MIN have at
    // most one bit set, so a check for a single set bit would not be enough to refuse them.
    for (int n : {0, 1, -8, 1000, 3, 1025, INT_MIN}) {
        MessageLog log;
        EXPECT_FALSE(fft.setSize(n)) << n;
        EXPECT_EQ(log.count(QtWarningMsg, " Incorrect FFT size!"), 1) << n;
        EXPECT_EQ(fft.size(), 1024) << n;
    }
    std::vector<C> x = randomBlock<typename TestFixture::T>(1024, 3);
    // The reference has to be computed first, because process overwrites x with the result.
    // ScaleInverse leaves a forward transform unscaled, so it compares with the plain DFT at
    // factor 1.
    const auto want = naiveDft(x, -1);
    ASSERT_TRUE(fft.process(x.data(), 1024, TestFixture::Forward, TestFixture::ScaleInverse));
    EXPECT_LT(relativeError(x, want), Precision<TypeParam>::tol);
}

TYPED_TEST(FftTest, SetsUpTheSmallestAndLargestSizes)
{
    using C = typename TestFixture::C;
    TypeParam fft;
    ASSERT_TRUE(fft.setSize(2));
    ASSERT_TRUE(fft.setSize(2));   // rebuilt for the same size
    EXPECT_EQ(fft.size(), 2);
    // Bin 0 is the sum, (4, -1), and bin 1 the difference, (2, 3). These small integers are exact
    // in float too, hence EXPECT_EQ.
    std::vector<C> two = {C(3, 1), C(1, -2)};
    ASSERT_TRUE(fft.process(two.data(), 2, TestFixture::Forward, TestFixture::ScaleInverse));
    EXPECT_EQ(two[0].re, 4);
    EXPECT_EQ(two[0].im, -1);
    EXPECT_EQ(two[1].re, 2);
    EXPECT_EQ(two[1].im, 3);

    const int n = 32768;
    ASSERT_TRUE(fft.setSize(n));
    EXPECT_EQ(fft.size(), n);
    std::vector<C> x(n);
    // The closed form replaces naiveDft here, which would need n * n, about 10^9, complex
    // products.
    x[1] = C(1, 0);   // a delayed impulse: e^(-j2pi k/N) in bin k
    ASSERT_TRUE(fft.process(x.data(), n, TestFixture::Forward, TestFixture::ScaleInverse));
    // Includes both ends and the middle: bin 16384 has angle -pi and expects (-1, 0), bin 4096 has
    // -pi/4 and expects (0.7071, -0.7071).
    for (int k : {0, 1, 4096, 12345, 16384, 32767}) {
        const double a = -2.0 * testsig::kPi * k / n;
        EXPECT_NEAR(x[k].re, std::cos(a), 1e2 * Precision<TypeParam>::tol) << k;
        EXPECT_NEAR(x[k].im, std::sin(a), 1e2 * Precision<TypeParam>::tol) << k;
    }
}

TYPED_TEST(FftTest, RefusesBadBlocksAndLeavesThemUntouched)
{
    using C = typename TestFixture::C;
    // Never given a size, so even a valid pointer and a positive length must be refused.
    TypeParam fresh;
    std::vector<C> x = randomBlock<typename TestFixture::T>(1024, 5);
    const std::vector<C> original = x;
    for (int len : {1, 2, 1024}) {
        MessageLog log;
        EXPECT_FALSE(fresh.process(x.data(), len, TestFixture::Forward, TestFixture::ScaleForward));
        EXPECT_EQ(log.count(QtWarningMsg, " Incorrect input buffer length"), 1) << len;
    }
    TypeParam sized;
    ASSERT_TRUE(sized.setSize(64));
    // One length below and one above the configured 64: the block must match the size exactly, not
    // merely fit. x holds 1024 samples, enough for both.
    for (int len : {32, 128}) {
        MessageLog log;
        EXPECT_FALSE(sized.process(x.data(), len, TestFixture::Inverse, TestFixture::ScaleInverse));
        EXPECT_EQ(log.count(QtWarningMsg, " Incorrect input buffer length"), 1) << len;
    }
    // Pointer and sign are checked ahead of the length. On fresh, a length of 64 is wrong as well,
    // yet only the parameter message may appear.
    for (TypeParam* fft : {&fresh, &sized}) {
        MessageLog log;
        EXPECT_FALSE(fft->process(nullptr, 64, TestFixture::Forward, TestFixture::ScaleForward));
        EXPECT_FALSE(fft->process(x.data(), 0, TestFixture::Forward, TestFixture::ScaleForward));
        EXPECT_FALSE(fft->process(x.data(), -64, TestFixture::Forward, TestFixture::ScaleForward));
        EXPECT_EQ(log.count(QtWarningMsg, " Incorrect input parameters"), 3);
        EXPECT_EQ(log.count(" Incorrect input buffer length"), 0);
    }
    EXPECT_TRUE(sameBits(x, original));
}

TYPED_TEST(FftTest, ImpulseGivesOneOverNOrOneByMode)
{
    using C = typename TestFixture::C;
    using T = typename TestFixture::T;
    const int n = 16;
    TypeParam fft;
    ASSERT_TRUE(fft.setSize(n));
    // A unit impulse puts 1 in each bin, or 1/16 = 0.0625 when the forward pass scales. Both are
    // exact in float and double, so the bins are compared without tolerance.
    const struct { typename TypeParam::Mode mode; T bin; } cases[] = {
        {TestFixture::ScaleForward, T(1) / n}, {TestFixture::ScaleInverse, T(1)}};
    for (const auto& c : cases) {
        std::vector<C> x(n);
        x[0] = C(1, 0);
        ASSERT_TRUE(fft.process(x.data(), n, TestFixture::Forward, c.mode));
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(x[k].re, c.bin) << k;
            EXPECT_EQ(x[k].im, T(0)) << k;
        }
    }
}

TYPED_TEST(FftTest, RoundTripsScaleAsTheirModesSay)
{
    using C = typename TestFixture::C;
    using Mode = typename TypeParam::Mode;
    const int n = 256;
    const Mode unscaled = static_cast<Mode>(2);
    // An unscaled round trip multiplies by n = 256, and each pass whose direction matches its mode
    // divides by n. ScaleInverse then ScaleForward matches in neither pass and leaves 256;
    // ScaleForward then ScaleInverse matches in both and leaves 1/256.
    const struct { Mode forward, inverse; double factor; } cases[] = {
        {TestFixture::ScaleForward, TestFixture::ScaleForward, 1.0},
        {TestFixture::ScaleInverse, TestFixture::ScaleInverse, 1.0},
        {TestFixture::ScaleInverse, TestFixture::ScaleForward, double(n)},
        {TestFixture::ScaleForward, TestFixture::ScaleInverse, 1.0 / n},
        {unscaled, unscaled, double(n)},
    };
    TypeParam fft;
    ASSERT_TRUE(fft.setSize(n));
    const std::vector<C> x = randomBlock<typename TestFixture::T>(n, 7);
    for (const auto& c : cases) {
        std::vector<C> y = x;
        ASSERT_TRUE(fft.process(y.data(), n, TestFixture::Forward, c.forward));
        ASSERT_TRUE(fft.process(y.data(), n, TestFixture::Inverse, c.inverse));
        EXPECT_LT(relativeError(y, asComplex(x), c.factor), Precision<TypeParam>::tol)
            << c.forward << " " << c.inverse;
    }
}

TYPED_TEST(FftTest, AnyOtherTypeIsInverseAndAnyOtherModeNeverScales)
{
    using C = typename TestFixture::C;
    const int n = 128;
    TypeParam fft;
    ASSERT_TRUE(fft.setSize(n));
    const std::vector<C> x = randomBlock<typename TestFixture::T>(n, 11);
    const auto type2 = static_cast<typename TypeParam::Type>(2);
    const auto mode2 = static_cast<typename TypeParam::Mode>(2);

    std::vector<C> a = x, b = x;
    ASSERT_TRUE(fft.process(a.data(), n, type2, TestFixture::ScaleInverse));
    ASSERT_TRUE(fft.process(b.data(), n, TestFixture::Inverse, TestFixture::ScaleInverse));
    EXPECT_TRUE(sameBits(a, b));

    // Mode 2 gives the unscaled transform in both directions.
    a = x;
    b = x;
    ASSERT_TRUE(fft.process(a.data(), n, TestFixture::Forward, mode2));
    // ScaleInverse does nothing on a forward pass, so this is the unscaled reference; ScaleForward
    // plays that part for the inverse below.
    ASSERT_TRUE(fft.process(b.data(), n, TestFixture::Forward, TestFixture::ScaleInverse));
    EXPECT_TRUE(sameBits(a, b));
    a = x;
    b = x;
    ASSERT_TRUE(fft.process(a.data(), n, TestFixture::Inverse, mode2));
    ASSERT_TRUE(fft.process(b.data(), n, TestFixture::Inverse, TestFixture::ScaleForward));
    EXPECT_TRUE(sameBits(a, b));
}

TYPED_TEST(FftTest, MatchesAPlainDft)
{
    using C = typename TestFixture::C;
    TypeParam fft;
    // Kept small because naiveDft runs twice per size and its cost grows with n squared.
    for (int n : {4, 8, 64, 512, 2048}) {
        ASSERT_TRUE(fft.setSize(n));
        const std::vector<C> x = randomBlock<typename TestFixture::T>(n, uint32_t(n));
        std::vector<C> forward = x, inverse = x;
        ASSERT_TRUE(fft.process(forward.data(), n, TestFixture::Forward, TestFixture::ScaleForward));
        ASSERT_TRUE(fft.process(inverse.data(), n, TestFixture::Inverse, TestFixture::ScaleForward));
        // ScaleForward divides the forward bins by n, so the reference is scaled by 1/n. The
        // inverse stays unscaled under the same mode and is compared at factor 1.
        EXPECT_LT(relativeError(forward, naiveDft(x, -1), 1.0 / n), Precision<TypeParam>::tol) << n;
        EXPECT_LT(relativeError(inverse, naiveDft(x, +1)), Precision<TypeParam>::tol) << n;
    }
}
