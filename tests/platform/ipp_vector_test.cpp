// Vector primitives against plain loops on random data, and their refusals.
#include "platform/ipp.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using Rng = std::mt19937_64;

// Values are drawn as double in [lo, hi) and then narrowed to T, so float and double data come
// from one generator. Each element takes from the caller's rng, so the data a later call gets
// depends on what ran before it.
template <typename T>
std::vector<T> reals(int n, Rng& rng, double lo = -10.0, double hi = 10.0)
{
    std::uniform_real_distribution<double> d(lo, hi);
    std::vector<T> v(n);
    for (T& x : v)
        x = T(d(rng));
    return v;
}

// The real part is drawn before the imaginary part in its own statement, which fixes the order of
// the draws. The decltype casts narrow to the field type, so one template serves both Ipp32fc and
// Ipp64fc.
template <typename C>
std::vector<C> complexes(int n, Rng& rng)
{
    std::uniform_real_distribution<double> d(-10.0, 10.0);
    std::vector<C> v(n);
    for (C& x : v) {
        x.re = decltype(x.re)(d(rng));
        x.im = decltype(x.im)(d(rng));
    }
    return v;
}

// An output array with guard elements past the end, to show that exactly len are written.
template <typename T>
struct Guarded {
    // Counted in elements, so the guarded bytes grow with the type: 32 bytes behind an Ipp32f
    // array, 128 behind an Ipp64fc array.
    static constexpr int kGuard = 8;
    std::vector<T> v;
    explicit Guarded(int n) : v(n + kGuard)
    {
        // The vector constructor has just zeroed the storage, so without this fill the Zero cases
        // would pass even if nothing were written. The n payload elements are filled as well as
        // the guard: as a float the pattern is about 1.3e36, far from any value the cases expect.
        std::memset(static_cast<void*>(v.data()), 0x7b, v.size() * sizeof(T));
    }
    T* data() { return v.data(); }
    T& operator[](int i) { return v[i]; }
    // Here n must be the length given to the constructor, since the guard is found by counting
    // from it. The comparison is on bytes, because a comparison by value could miss a changed bit
    // pattern, such as one zero replaced by the other.
    bool guardIntact(int n) const
    {
        const auto* b = reinterpret_cast<const unsigned char*>(v.data() + n);
        for (std::size_t i = 0; i < kGuard * sizeof(T); ++i)
            if (b[i] != 0x7b)
                return false;
        return true;
    }
};

// Distance in the complex plane between the result and the reference. Both parts are widened
// before subtracting, so that the measurement adds as little rounding of its own as long double
// allows.
template <typename C>
long double cabsDiff(C got, long double wantRe, long double wantIm)
{
    return std::hypot((long double)got.re - wantRe, (long double)got.im - wantIm);
}

// The gap between 1 and the next representable value, 2^-52 here and 2^-23 for float. One
// correctly rounded operation is off by at most half of this, relative to its result. The float
// constant is held as a double so that the error bounds are not themselves rounded to float.
constexpr double kEps64 = std::numeric_limits<double>::epsilon();
constexpr double kEps32 = std::numeric_limits<float>::epsilon();

// The name appears in the failure trace. The check must return void, because a failing ASSERT
// leaves by a plain return; it ends that one check, and the driving test goes on to the next
// length.
struct VectorCase {
    const char* name;
    std::function<void(int n, Rng& rng)> check;
};

// Each case runs the function on random data and compares with the same operation written as
// a plain loop (in long double where rounding may differ, e.g. under FMA contraction).
const std::vector<VectorCase>& vectorCases()
{
    // Built at the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const std::vector<VectorCase> cases = {
        {"ippsZero_32f",
         [](int n, Rng&) {
             Guarded<Ipp32f> d(n);
             // The status is asserted first, so a refused call stops here rather than reporting
             // its unwritten elements as wrong values.
             ASSERT_EQ(ippsZero_32f(d.data(), n), ippStsNoErr);
             // The comparison is by value, so a negative zero would be accepted as well.
             for (int i = 0; i < n; ++i)
                 ASSERT_EQ(d[i], 0.0f) << i;
             EXPECT_TRUE(d.guardIntact(n));
         }},
        {"ippsZero_64f",
         [](int n, Rng&) {
             Guarded<Ipp64f> d(n);
             ASSERT_EQ(ippsZero_64f(d.data(), n), ippStsNoErr);
             for (int i = 0; i < n; ++i)
                 ASSERT_EQ(d[i], 0.0) << i;
             EXPECT_TRUE(d.guardIntact(n));
         }},
        {"ippsZero_32fc",
         [](int n, Rng&) {
             Guarded<Ipp32fc> d(n);
             ASSERT_EQ(ippsZero_32fc(d.data(), n), ippStsNoErr);
             for (int i = 0; i < n; ++i)
                 ASSERT_TRUE(d[i].re == 0.0f && d[i].im == 0.0f) << i;
             EXPECT_TRUE(d.guardIntact(n));
         }},
        {"ippsZero_64fc",
         [](int n, Rng&) {
             Guarded<Ipp64fc> d(n);
             ASSERT_EQ(ippsZero_64fc(d.data(), n), ippStsNoErr);
             for (int i = 0; i < n; ++i)
                 ASSERT_TRUE(d[i].re == 0.0 && d[i].im == 0.0) << i;
             EXPECT_TRUE(d.guardIntact(n));
         }},
        {"ippsSet_32f",
         [](int n, Rng&) {
             Guarded<Ipp32f> d(n);
             ASSERT_EQ(ippsSet_32f(-2.5f, d.data(), n), ippStsNoErr);
             for (int i = 0; i < n; ++i)
                 ASSERT_EQ(d[i], -2.5f) << i;
             EXPECT_TRUE(d.guardIntact(n));
         }},
        {"ippsSet_64f",
         [](int n, Rng&) {
             Guarded<Ipp64f> d(n);
             // One third has no exact double or float form, so a value that passed through single
             // precision on the way would differ from the expected one.
             ASSERT_EQ(ippsSet_64f(1.0 / 3.0, d.data(), n), ippStsNoErr);
             for (int i = 0; i < n; ++i)
                 ASSERT_EQ(d[i], 1.0 / 3.0) << i;
             EXPECT_TRUE(d.guardIntact(n));
         }},
        {"ippsCopy_64fc",
         [](int n, Rng& rng) {
             const auto a = complexes<Ipp64fc>(n, rng);
             Guarded<Ipp64fc> d(n);
             ASSERT_EQ(ippsCopy_64fc(a.data(), d.data(), n), ippStsNoErr);
             for (int i = 0; i < n; ++i)
                 ASSERT_TRUE(d[i].re == a[i].re && d[i].im == a[i].im) << i;
             EXPECT_TRUE(d.guardIntact(n));
         }},
        {"ippsAdd_64fc_I",
         [](int n, Rng& rng) {
             const auto a = complexes<Ipp64fc>(n, rng);
             auto b = complexes<Ipp64fc>(n, rng);
             // The call overwrites its second operand, so the old contents are kept for computing
             // the expected sums.
             const auto b0 = b;
             ASSERT_EQ(ippsAdd_64fc_I(a.data(), b.data(), n), ippStsNoErr);
             // Exact equality is fair here: each part is one addition, with no intermediate result
             // that could be rounded differently.
             for (int i = 0; i < n; ++i)
                 ASSERT_TRUE(b[i].re == b0[i].re + a[i].re && b[i].im == b0[i].im + a[i].im) << i;
         }},
        {"ippsAddC_32f_I",
         [](int n, Rng& rng) {
             auto x = reals<Ipp32f>(n, rng);
             const auto x0 = x;
             // The addend lies near the resolution of float. Above 2 in magnitude neighbouring
             // floats are at least 2.4e-7 apart, so adding 1e-7 rounds back to the same value,
             // while smaller elements can move. Both outcomes must match the scalar loop exactly.
             ASSERT_EQ(ippsAddC_32f_I(1e-7f, x.data(), n), ippStsNoErr);
             for (int i = 0; i < n; ++i)
                 ASSERT_EQ(x[i], x0[i] + 1e-7f) << i;
         }},
        {"ippsAddC_64f_I",
         [](int n, Rng& rng) {
             auto x = reals<Ipp64f>(n, rng);
             const auto x0 = x;
             ASSERT_EQ(ippsAddC_64f_I(1.0, x.data(), n), ippStsNoErr);
             for (int i = 0; i < n; ++i)
                 ASSERT_EQ(x[i], x0[i] + 1.0) << i;
         }},
        {"ippsMul_32f_I",
         [](int n, Rng& rng) {
             const auto a = reals<Ipp32f>(n, rng);
             auto x = reals<Ipp32f>(n, rng);
             const auto x0 = x;
             // The first operand is only a source; the product replaces the second, whose old
             // values are in x0.
             ASSERT_EQ(ippsMul_32f_I(a.data(), x.data(), n), ippStsNoErr);
             for (int i = 0; i < n; ++i)
                 ASSERT_EQ(x[i], x0[i] * a[i]) << i;
         }},
        {"ippsMul_64f_I",
         [](int n, Rng& rng) {
             const auto a = reals<Ipp64f>(n, rng);
             auto x = reals<Ipp64f>(n, rng);
             const auto x0 = x;
             ASSERT_EQ(ippsMul_64f_I(a.data(), x.data(), n), ippStsNoErr);
             for (int i = 0; i < n; ++i)
                 ASSERT_EQ(x[i], x0[i] * a[i]) << i;
         }},
        {"ippsMul_64fc_I",
         [](int n, Rng& rng) {
             const auto a = complexes<Ipp64fc>(n, rng);
             auto x = complexes<Ipp64fc>(n, rng);
             const auto x0 = x;
             ASSERT_EQ(ippsMul_64fc_I(a.data(), x.data(), n), ippStsNoErr);
             for (int i = 0; i < n; ++i) {
                 const long double ar = a[i].re, ai = a[i].im, br = x0[i].re, bi = x0[i].im;
                 // The error is measured against |a||b| and not against each part of the product,
                 // because a part can cancel. For (1+i)(1+i) the real part is 1 - 1 = 0, and a
                 // bound relative to zero would allow no rounding at all.
                 const long double scale = std::hypot(ar, ai) * std::hypot(br, bi);
                 ASSERT_LE(cabsDiff(x[i], ar * br - ai * bi, ar * bi + ai * br), 4 * kEps64 * scale)
                     << i;
             }
         }},
        {"ippsMulC_32f_I",
         [](int n, Rng& rng) {
             auto x = reals<Ipp32f>(n, rng);
             const auto x0 = x;
             ASSERT_EQ(ippsMulC_32f_I(20.0f, x.data(), n), ippStsNoErr);
             for (int i = 0; i < n; ++i)
                 ASSERT_EQ(x[i], x0[i] * 20.0f) << i;
         }},
        {"ippsMulC_64f_I",
         [](int n, Rng& rng) {
             auto x = reals<Ipp64f>(n, rng);
             const auto x0 = x;
             // The small addend keeps the factor from being a power of two, which would scale
             // without rounding. The loop below repeats the same expression, so both sides use an
             // identical constant.
             ASSERT_EQ(ippsMulC_64f_I(1.0 / 1024.0 + 1e-9, x.data(), n), ippStsNoErr);
             for (int i = 0; i < n; ++i)
                 ASSERT_EQ(x[i], x0[i] * (1.0 / 1024.0 + 1e-9)) << i;
         }},
        {"ippsMulC_32fc_I",
         [](int n, Rng& rng) {
             auto x = complexes<Ipp32fc>(n, rng);
             const auto x0 = x;
             // The modulus is 1 up to rounding, since 0.36 + 0.64 = 1, so the bound below needs
             // just the modulus of the element and no factor for the constant.
             const Ipp32fc c{0.6f, -0.8f};
             ASSERT_EQ(ippsMulC_32fc_I(c, x.data(), n), ippStsNoErr);
             for (int i = 0; i < n; ++i) {
                 const long double br = x0[i].re, bi = x0[i].im;
                 ASSERT_LE(cabsDiff(x[i], c.re * br - c.im * bi, c.re * bi + c.im * br),
                           4 * kEps32 * std::hypot(br, bi))
                     << i;
             }
         }},
        {"ippsMulC_64fc_I",
         [](int n, Rng& rng) {
             auto x = complexes<Ipp64fc>(n, rng);
             const auto x0 = x;
             const Ipp64fc c{0.25, 3.0};
             ASSERT_EQ(ippsMulC_64fc_I(c, x.data(), n), ippStsNoErr);
             for (int i = 0; i < n; ++i) {
                 const long double br = x0[i].re, bi = x0[i].im;
                 // The last factor stands for the modulus of c, rounded up: sqrt(0.0625 + 9) is
                 // about 3.0104. With c.re and c.im multiplied by long double operands, the
                 // reference products are computed in long double too.
                 ASSERT_LE(cabsDiff(x[i], c.re * br - c.im * bi, c.re * bi + c.im * br),
                           4 * kEps64 * std::hypot(br, bi) * 3.02)
                     << i;
             }
         }},
        {"ippsCplxToReal_32fc",
         [](int n, Rng& rng) {
             const auto a = complexes<Ipp32fc>(n, rng);
             // Each output has its own guard, so an overrun of either one is caught separately
             // from the values.
             Guarded<Ipp32f> re(n), im(n);
             ASSERT_EQ(ippsCplxToReal_32fc(a.data(), re.data(), im.data(), n), ippStsNoErr);
             for (int i = 0; i < n; ++i)
                 ASSERT_TRUE(re[i] == a[i].re && im[i] == a[i].im) << i;
             EXPECT_TRUE(re.guardIntact(n) && im.guardIntact(n));
         }},
        {"ippsCplxToReal_64fc",
         [](int n, Rng& rng) {
             const auto a = complexes<Ipp64fc>(n, rng);
             Guarded<Ipp64f> re(n), im(n);
             ASSERT_EQ(ippsCplxToReal_64fc(a.data(), re.data(), im.data(), n), ippStsNoErr);
             for (int i = 0; i < n; ++i)
                 ASSERT_TRUE(re[i] == a[i].re && im[i] == a[i].im) << i;
             EXPECT_TRUE(re.guardIntact(n) && im.guardIntact(n));
         }},
        {"ippsRealToCplx_32f",
         [](int n, Rng& rng) {
             const auto re = reals<Ipp32f>(n, rng), im = reals<Ipp32f>(n, rng);
             Guarded<Ipp32fc> d(n);
             ASSERT_EQ(ippsRealToCplx_32f(re.data(), im.data(), d.data(), n), ippStsNoErr);
             for (int i = 0; i < n; ++i)
                 ASSERT_TRUE(d[i].re == re[i] && d[i].im == im[i]) << i;
             EXPECT_TRUE(d.guardIntact(n));
         }},
        {"ippsRealToCplx_64f",
         [](int n, Rng& rng) {
             const auto re = reals<Ipp64f>(n, rng), im = reals<Ipp64f>(n, rng);
             Guarded<Ipp64fc> d(n);
             ASSERT_EQ(ippsRealToCplx_64f(re.data(), im.data(), d.data(), n), ippStsNoErr);
             for (int i = 0; i < n; ++i)
                 ASSERT_TRUE(d[i].re == re[i] && d[i].im == im[i]) << i;
             EXPECT_TRUE(d.guardIntact(n));
         }},
        {"ippsConvert_64f32f",
         [](int n, Rng& rng) {
             const auto a = reals<Ipp64f>(n, rng);
             Guarded<Ipp32f> d(n);
             ASSERT_EQ(ippsConvert_64f32f(a.data(), d.data(), n), ippStsNoErr);
             // Narrowing rounds, and exact equality requires the function to round as the cast
             // does. The inputs stay within 10 in magnitude, so overflow to infinity does not come
             // into it.
             for (int i = 0; i < n; ++i)
                 ASSERT_EQ(d[i], static_cast<float>(a[i])) << i;
             EXPECT_TRUE(d.guardIntact(n));
         }},
        {"ippsConvert_32f64f",
         [](int n, Rng& rng) {
             const auto a = reals<Ipp32f>(n, rng);
             Guarded<Ipp64f> d(n);
             ASSERT_EQ(ippsConvert_32f64f(a.data(), d.data(), n), ippStsNoErr);
             // Every float is exactly representable as a double, so no tolerance is needed in this
             // direction.
             for (int i = 0; i < n; ++i)
                 ASSERT_EQ(d[i], static_cast<double>(a[i])) << i;
             EXPECT_TRUE(d.guardIntact(n));
         }},
        {"ippsMagnitude_32fc",
         [](int n, Rng& rng) {
             const auto a = complexes<Ipp32fc>(n, rng);
             Guarded<Ipp32f> d(n);
             ASSERT_EQ(ippsMagnitude_32fc(a.data(), d.data(), n), ippStsNoErr);
             for (int i = 0; i < n; ++i) {
                 // The reference uses hypot in long double. The function may square, add and take
                 // a root, each with its own rounding, so the result is allowed two epsilons
                 // relative to the true magnitude.
                 const long double m = std::hypot((long double)a[i].re, (long double)a[i].im);
                 ASSERT_LE(std::fabs(d[i] - m), 2 * kEps32 * m) << i;
             }
             EXPECT_TRUE(d.guardIntact(n));
         }},
        {"ippsMagnitude_64fc",
         [](int n, Rng& rng) {
             const auto a = complexes<Ipp64fc>(n, rng);
             Guarded<Ipp64f> d(n);
             ASSERT_EQ(ippsMagnitude_64fc(a.data(), d.data(), n), ippStsNoErr);
             for (int i = 0; i < n; ++i) {
                 const long double m = std::hypot((long double)a[i].re, (long double)a[i].im);
                 ASSERT_LE(std::fabs(d[i] - m), 2 * kEps64 * m) << i;
             }
             EXPECT_TRUE(d.guardIntact(n));
         }},
        {"ippsSqr_64f_I",
         [](int n, Rng& rng) {
             auto x = reals<Ipp64f>(n, rng);
             const auto x0 = x;
             ASSERT_EQ(ippsSqr_64f_I(x.data(), n), ippStsNoErr);
             for (int i = 0; i < n; ++i)
                 ASSERT_EQ(x[i], x0[i] * x0[i]) << i;
         }},
        {"ippsSum_64f",
         [](int n, Rng& rng) {
             const auto x = reals<Ipp64f>(n, rng);
             // Alongside the reference sum, the absolute values are added up. Positive and
             // negative elements largely cancel, so the sum itself can be near zero and would be a
             // poor yardstick for the rounding error.
             long double want = 0, magnitude = 0;
             for (double v : x) {
                 want += v;
                 magnitude += std::fabs(v);
             }
             Ipp64f sum = -1;
             ASSERT_EQ(ippsSum_64f(x.data(), n, &sum), ippStsNoErr);
             // The bound grows with n and with the sum of absolute values, so it holds whatever
             // order the elements are added in. Vector code that keeps several partial sums
             // therefore passes, though it need not match a left-to-right loop bit for bit.
             EXPECT_LE(std::fabs(sum - want), n * kEps64 * magnitude);
         }},
        {"ippsMinMax_32f",
         [](int n, Rng& rng) {
             const auto x = reals<Ipp32f>(n, rng, -1e6, 1e6);
             // Starting from x[0] needs n to be at least 1, which the table of lengths guarantees.
             float mn = x[0], mx = x[0];
             for (float v : x) {
                 mn = std::min(mn, v);
                 mx = std::max(mx, v);
             }
             Ipp32f gotMin = 0, gotMax = 0;
             ASSERT_EQ(ippsMinMax_32f(x.data(), n, &gotMin, &gotMax), ippStsNoErr);
             // Minimum and maximum are elements of the input and not computed values, so they must
             // match exactly.
             EXPECT_EQ(gotMin, mn);
             EXPECT_EQ(gotMax, mx);
         }},
        {"ippsMinMax_64f",
         [](int n, Rng& rng) {
             const auto x = reals<Ipp64f>(n, rng, -1e6, 1e6);
             double mn = x[0], mx = x[0];
             for (double v : x) {
                 mn = std::min(mn, v);
                 mx = std::max(mx, v);
             }
             Ipp64f gotMin = 0, gotMax = 0;
             ASSERT_EQ(ippsMinMax_64f(x.data(), n, &gotMin, &gotMax), ippStsNoErr);
             EXPECT_EQ(gotMin, mn);
             EXPECT_EQ(gotMax, mx);
         }},
        {"ippsLog10_32f_A24",
         [](int n, Rng& rng) {
             // Magnitudes from 1e-8 to 1e8, as the spectrum's floored magnitudes span.
             const auto e = reals<double>(n, rng, -8.0, 8.0);
             // These are exponents, not the inputs themselves. Drawing them uniformly gives each
             // decade an equal share; uniform magnitudes up to 1e8 would put about nine in ten
             // values in the top decade.
             std::vector<Ipp32f> x(n);
             for (int i = 0; i < n; ++i)
                 x[i] = float(std::pow(10.0, e[i]));
             Guarded<Ipp32f> d(n);
             ASSERT_EQ(ippsLog10_32f_A24(x.data(), d.data(), n), ippStsNoErr);
             for (int i = 0; i < n; ++i) {
                 // The reference is taken from the stored float, not from e[i]. Rounding the power
                 // to float has already shifted its logarithm slightly, and that shift is not an
                 // error of the function.
                 const double want = std::log10(double(x[i]));
                 // The tolerance is absolute while the logarithm is within 1 of zero and relative
                 // beyond. Near x = 1 the result approaches 0, where a purely relative bound would
                 // shrink to nothing; at x = 1e8 the allowance is 8 epsilons.
                 ASSERT_LE(std::fabs(d[i] - want), kEps32 * std::max(1.0, std::fabs(want))) << i;
             }
             EXPECT_TRUE(d.guardIntact(n));
         }},
    };
    return cases;
}

// Lengths around the vector widths, so that both the vector body and the scalar tail run.
const int kLengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 100, 1023, 4099};

} // namespace

// One generator runs through all cases and lengths in turn. Adding, removing or reordering a case
// or a length therefore changes the data that the later ones receive.
TEST(IppVector, EveryFunctionMatchesAPlainLoop)
{
    // The fixed seed makes a failure repeatable with the same standard library; the distribution's
    // exact output is not fixed across libraries.
    Rng rng(20240611);
    for (const VectorCase& c : vectorCases()) {
        for (int n : kLengths) {
            SCOPED_TRACE(std::string(c.name) + " len " + std::to_string(n));
            c.check(n, rng);
        }
    }
}

// A refused call returns its error status and leaves every array as it was.
TEST(IppVector, NullPointersAndLengthsBelowOneAreRefusedWritingNothing)
{
    // Describes a call in a uniform shape: the pointers come as an untyped array and the lambda
    // casts them to the types the function takes. The count tells the loop below how many slots to
    // try as null.
    struct ErrorCase {
        const char* name;
        int pointers;
        std::function<IppStatus(void* const* p, int len)> call;
    };
    using F32 = Ipp32f*;
    using F64 = Ipp64f*;
    using C32 = Ipp32fc*;
    using C64 = Ipp64fc*;
    // The count must equal the number of p slots the lambda uses. Too small, and a pointer is
    // never tried as null; too large, and a null goes into an unused slot and the expected error
    // does not come. Result pointers count too, as with the sum in p[1].
    const ErrorCase cases[] = {
        {"ippsZero_32f", 1, [](void* const* p, int n) { return ippsZero_32f(F32(p[0]), n); }},
        {"ippsZero_64f", 1, [](void* const* p, int n) { return ippsZero_64f(F64(p[0]), n); }},
        {"ippsZero_32fc", 1, [](void* const* p, int n) { return ippsZero_32fc(C32(p[0]), n); }},
        {"ippsZero_64fc", 1, [](void* const* p, int n) { return ippsZero_64fc(C64(p[0]), n); }},
        {"ippsSet_32f", 1, [](void* const* p, int n) { return ippsSet_32f(1.0f, F32(p[0]), n); }},
        {"ippsSet_64f", 1, [](void* const* p, int n) { return ippsSet_64f(1.0, F64(p[0]), n); }},
        {"ippsCopy_64fc", 2,
         [](void* const* p, int n) { return ippsCopy_64fc(C64(p[0]), C64(p[1]), n); }},
        {"ippsAdd_64fc_I", 2,
         [](void* const* p, int n) { return ippsAdd_64fc_I(C64(p[0]), C64(p[1]), n); }},
        {"ippsAddC_32f_I", 1,
         [](void* const* p, int n) { return ippsAddC_32f_I(1.0f, F32(p[0]), n); }},
        {"ippsAddC_64f_I", 1,
         [](void* const* p, int n) { return ippsAddC_64f_I(1.0, F64(p[0]), n); }},
        {"ippsMul_32f_I", 2,
         [](void* const* p, int n) { return ippsMul_32f_I(F32(p[0]), F32(p[1]), n); }},
        {"ippsMul_64f_I", 2,
         [](void* const* p, int n) { return ippsMul_64f_I(F64(p[0]), F64(p[1]), n); }},
        {"ippsMul_64fc_I", 2,
         [](void* const* p, int n) { return ippsMul_64fc_I(C64(p[0]), C64(p[1]), n); }},
        {"ippsMulC_32f_I", 1,
         [](void* const* p, int n) { return ippsMulC_32f_I(2.0f, F32(p[0]), n); }},
        {"ippsMulC_64f_I", 1,
         [](void* const* p, int n) { return ippsMulC_64f_I(2.0, F64(p[0]), n); }},
        {"ippsMulC_32fc_I", 1,
         [](void* const* p, int n) {
             return ippsMulC_32fc_I(Ipp32fc{1, 1}, C32(p[0]), n);
         }},
        {"ippsMulC_64fc_I", 1,
         [](void* const* p, int n) {
             return ippsMulC_64fc_I(Ipp64fc{1, 1}, C64(p[0]), n);
         }},
        {"ippsCplxToReal_32fc", 3,
         [](void* const* p, int n) {
             return ippsCplxToReal_32fc(C32(p[0]), F32(p[1]), F32(p[2]), n);
         }},
        {"ippsCplxToReal_64fc", 3,
         [](void* const* p, int n) {
             return ippsCplxToReal_64fc(C64(p[0]), F64(p[1]), F64(p[2]), n);
         }},
        {"ippsRealToCplx_32f", 3,
         [](void* const* p, int n) {
             return ippsRealToCplx_32f(F32(p[0]), F32(p[1]), C32(p[2]), n);
         }},
        {"ippsRealToCplx_64f", 3,
         [](void* const* p, int n) {
             return ippsRealToCplx_64f(F64(p[0]), F64(p[1]), C64(p[2]), n);
         }},
        {"ippsConvert_64f32f", 2,
         [](void* const* p, int n) { return ippsConvert_64f32f(F64(p[0]), F32(p[1]), n); }},
        {"ippsConvert_32f64f", 2,
         [](void* const* p, int n) { return ippsConvert_32f64f(F32(p[0]), F64(p[1]), n); }},
        {"ippsMagnitude_32fc", 2,
         [](void* const* p, int n) { return ippsMagnitude_32fc(C32(p[0]), F32(p[1]), n); }},
        {"ippsMagnitude_64fc", 2,
         [](void* const* p, int n) { return ippsMagnitude_64fc(C64(p[0]), F64(p[1]), n); }},
        {"ippsSqr_64f_I", 1, [](void* const* p, int n) { return ippsSqr_64f_I(F64(p[0]), n); }},
        {"ippsSum_64f", 2,
         [](void* const* p, int n) { return ippsSum_64f(F64(p[0]), n, F64(p[1])); }},
        {"ippsMinMax_32f", 3,
         [](void* const* p, int n) { return ippsMinMax_32f(F32(p[0]), n, F32(p[1]), F32(p[2])); }},
        {"ippsMinMax_64f", 3,
         [](void* const* p, int n) { return ippsMinMax_64f(F64(p[0]), n, F64(p[1]), F64(p[2])); }},
        {"ippsLog10_32f_A24", 2,
         [](void* const* p, int n) { return ippsLog10_32f_A24(F32(p[0]), F32(p[1]), n); }},
        {"ippsTone_64fc", 2,
         [](void* const* p, int n) {
             return ippsTone_64fc(C64(p[0]), n, 1.0, 0.1, F64(p[1]), ippAlgHintAccurate);
         }},
    };

    constexpr int kValidLen = 16;
    // Sized for the widest element type, so that each buffer can hold kValidLen elements of
    // whatever type a case casts it to.
    constexpr std::size_t kBytes = kValidLen * sizeof(Ipp64fc);
    // Not zero, so that a refused call which still cleared its output would be noticed.
    constexpr unsigned char kPattern = 0xa5;
    // Each row is 16 * 16 = 256 bytes, a multiple of 64, so all three buffers start on a 64-byte
    // boundary and suit every element type cast onto them.
    alignas(64) static unsigned char arena[3][kBytes];
    // Scans the whole arena, sources as well as destinations, whichever of the buffers the call
    // was given.
    auto untouched = [&] {
        for (auto& buffer : arena)
            for (unsigned char b : buffer)
                if (b != kPattern)
                    return false;
        return true;
    };

    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        void* p[3];
        // A value of -1 means that no pointer is null, which leaves the length as the sole reason
        // to refuse. For a function with two pointers this gives 3 * 4 - 1 = 11 calls.
        for (int nullAt = -1; nullAt < c.pointers; ++nullAt) {
            // INT_MIN is included because it has no positive counterpart in int, so code that
            // negates or scales the length before checking it would overflow.
            for (int len : {kValidLen, 0, -1, INT_MIN}) {
                if (nullAt < 0 && len == kValidLen)
                    continue; // the one valid call
                // Refilled before each call, so a stray write is reported once and does not fail
                // the combinations after it.
                std::memset(arena, kPattern, sizeof(arena));
                for (int i = 0; i < 3; ++i)
                    p[i] = i == nullAt ? nullptr : arena[i];
                // When both faults are present the null pointer decides: a null at 0 with length
                // -1 must give ippStsNullPtrErr, not the size error.
                const IppStatus want = nullAt >= 0 ? ippStsNullPtrErr : ippStsSizeErr;
                EXPECT_EQ(c.call(p, len), want) << "null at " << nullAt << ", len " << len;
                EXPECT_TRUE(untouched()) << "null at " << nullAt << ", len " << len;
            }
        }
    }
}

TEST(IppVector, RealToCplxTakesOneArrayAsBothParts)
{
    // The AM demodulator passes its envelope as real and imaginary source at once.
    Rng rng(7);
    for (int n : {1, 5, 16, 1001}) {
        const auto e64 = reals<Ipp64f>(n, rng);
        std::vector<Ipp64fc> d64(n);
        // Both sources are read-only and the destination is a separate array, so the sharing is
        // between inputs alone.
        ASSERT_EQ(ippsRealToCplx_64f(e64.data(), e64.data(), d64.data(), n), ippStsNoErr);
        const auto e32 = reals<Ipp32f>(n, rng);
        std::vector<Ipp32fc> d32(n);
        ASSERT_EQ(ippsRealToCplx_32f(e32.data(), e32.data(), d32.data(), n), ippStsNoErr);
        for (int i = 0; i < n; ++i) {
            // Interleaving moves values without arithmetic, so both parts must equal the source
            // exactly.
            ASSERT_TRUE(d64[i].re == e64[i] && d64[i].im == e64[i]) << i;
            ASSERT_TRUE(d32[i].re == e32[i] && d32[i].im == e32[i]) << i;
        }
    }
}

TEST(IppVector, InPlaceOperandsMayBeTheSameArray)
{
    Rng rng(11);
    // Odd, so a body working on two or more elements at a time leaves a remainder, and the
    // aliasing is tried in the tail as well.
    const int n = 37;
    auto x = complexes<Ipp64fc>(n, rng);
    const auto x0 = x;
    // With source and destination the same, both parts of an element must be read before either is
    // written. As an example, 1+2i becomes -3+4i here and -6+8i after the addition; the formulas
    // below give 2(1 - 4) = -6 and 4 * 1 * 2 = 8.
    ASSERT_EQ(ippsMul_64fc_I(x.data(), x.data(), n), ippStsNoErr); // squares
    ASSERT_EQ(ippsAdd_64fc_I(x.data(), x.data(), n), ippStsNoErr); // doubles
    for (int i = 0; i < n; ++i) {
        const long double r = x0[i].re, m = x0[i].im;
        // The multiplication is allowed 4 epsilons of |x|^2, which is r * r + m * m. The doubling
        // is exact in binary floating point but doubles that error too, hence 8.
        ASSERT_LE(cabsDiff(x[i], 2 * (r * r - m * m), 4 * r * m), 8 * kEps64 * (r * r + m * m))
            << i;
    }
}

TEST(IppVector, OverlappingCopyGivesTheSourceAsItWas)
{
    // Shifting a tail down (dst below src) and up (dst above src) within one array.
    const int n = 40;
    std::vector<Ipp64fc> a(n);
    // Each element carries its own index, so a wrong value shows which source position it came
    // from.
    for (int i = 0; i < n; ++i)
        a[i] = {double(i), -double(i)};
    auto down = a;
    // Moves 35 elements down by 5. Copying from the last element backwards would overwrite sources
    // before they are read.
    ASSERT_EQ(ippsCopy_64fc(down.data() + 5, down.data(), n - 5), ippStsNoErr);
    auto up = a;
    // Moves 37 elements up by 3, the opposite hazard: a simple ascending copy would write a[0]
    // into slot 3 and then read it back for slot 6, where a[3] belongs. No single fixed direction
    // of elementwise copying satisfies both calls.
    ASSERT_EQ(ippsCopy_64fc(up.data(), up.data() + 3, n - 3), ippStsNoErr);
    for (int i = 0; i < n - 5; ++i)
        ASSERT_EQ(down[i].re, double(i + 5)) << i;
    // The imaginary part is checked here and the real part above, so between them the two shifts
    // cover both fields.
    for (int i = 0; i < n - 3; ++i)
        ASSERT_EQ(up[i + 3].im, -double(i)) << i;
}

TEST(IppVector, MinMaxWithNaNDoesNotFail)
{
    // No particular NaN rule is promised: the call succeeds and reads only its block.
    std::vector<Ipp64f> x = {1.0, std::nan(""), -3.0, 7.0, 2.0, std::nan(""), 0.0, 5.0, 4.0};
    Ipp64f mn = 0, mx = 0;
    // Only the status is checked. Comparisons with NaN are false, so the minimum and maximum can
    // depend on the order of the operands and on how the elements are grouped.
    EXPECT_EQ(ippsMinMax_64f(x.data(), int(x.size()), &mn, &mx), ippStsNoErr);
    // Narrows the same data to float: the NaNs stay NaN and the other values are small integers
    // that convert exactly.
    std::vector<Ipp32f> y(x.begin(), x.end());
    Ipp32f fmn = 0, fmx = 0;
    EXPECT_EQ(ippsMinMax_32f(y.data(), int(y.size()), &fmn, &fmx), ippStsNoErr);
}
