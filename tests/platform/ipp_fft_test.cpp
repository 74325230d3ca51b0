// Complex FFTs against a plain DFT in long double, for both precisions, both directions,
// aligned and unaligned arrays; normalisation flags; refusals; two threads at once.
#include "platform/ipp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace {

// Checks the platform FFT calls by running them on known or random input and comparing the result
// with values worked out separately. Api maps a sample type to its calls and Transform owns one
// initialised spec with its memory, so the check templates serve both precisions. dftBin supplies
// the reference for checkAgainstDft; the other checks rely on closed forms, sentinels that must
// stay untouched, or a forward and inverse round trip. The calls need a fixed order: sizes,
// memory, init, then transforms, with the spec memory kept until the last transform.
constexpr long double kTwoPiL = 6.283185307179586476925286766559L;

// The calls of one precision, so the tests below are written once.
template <typename C>
struct Api;

// The primary template has no body, so using a sample type without a specialisation fails to
// compile.
template <>
struct Api<Ipp64fc> {
    typedef IppsFFTSpec_C_64fc Spec;
    // The type random samples are narrowed to, and the one whose epsilon sets the tolerances.
    typedef double Real;
    static constexpr const char* name = "64fc";
    static IppStatus getSize(int order, int flag, int* s, int* i, int* b)
    {
        return ippsFFTGetSize_C_64fc(order, flag, ippAlgHintAccurate, s, i, b);
    }
    static IppStatus init(Spec** spec, int order, int flag, Ipp8u* mem, Ipp8u* initMem)
    {
        return ippsFFTInit_C_64fc(spec, order, flag, ippAlgHintAccurate, mem, initMem);
    }
    static IppStatus fwd(Ipp64fc* d, const Spec* s, Ipp8u* b)
    {
        return ippsFFTFwd_CToC_64fc_I(d, s, b);
    }
    static IppStatus inv(Ipp64fc* d, const Spec* s, Ipp8u* b)
    {
        return ippsFFTInv_CToC_64fc_I(d, s, b);
    }
    static Ipp64fc* alloc(int n) { return ippsMalloc_64fc(n); }
};

// Must keep the same member names and parameter order as the double version, since the templates
// call both through Api<C>.
template <>
struct Api<Ipp32fc> {
    typedef IppsFFTSpec_C_32fc Spec;
    typedef float Real;
    static constexpr const char* name = "32fc";
    static IppStatus getSize(int order, int flag, int* s, int* i, int* b)
    {
        return ippsFFTGetSize_C_32fc(order, flag, ippAlgHintAccurate, s, i, b);
    }
    static IppStatus init(Spec** spec, int order, int flag, Ipp8u* mem, Ipp8u* initMem)
    {
        return ippsFFTInit_C_32fc(spec, order, flag, ippAlgHintAccurate, mem, initMem);
    }
    static IppStatus fwd(Ipp32fc* d, const Spec* s, Ipp8u* b)
    {
        return ippsFFTFwd_CToC_32fc_I(d, s, b);
    }
    static IppStatus inv(Ipp32fc* d, const Spec* s, Ipp8u* b)
    {
        return ippsFFTInv_CToC_32fc_I(d, s, b);
    }
    static Ipp32fc* alloc(int n) { return ippsMalloc_32fc(n); }
};

// An FFT set up the way the wrappers do it: sizes, three blocks (null when a size is 0),
// init, then the init block released.
template <typename C>
struct Transform {
    // Set by init. The destructor does not free it, but releases the two memory blocks below.
    typename Api<C>::Spec* spec = nullptr;
    Ipp8u* specMemory = nullptr;
    Ipp8u* workBuffer = nullptr;

    // A constructor cannot use ASSERT_EQ, which returns from the function, so a failure here is
    // recorded and construction runs on. A caller that would be harmed by a null spec has to test
    // for it, as checkAgainstDft does.
    explicit Transform(int order, int flag = IPP_FFT_NODIV_BY_ANY)
    {
        // Starting at 0 matters when getSize refuses and writes nothing: the allocations below
        // then ask for 0 bytes and give null.
        int specSize = 0, initSize = 0, workSize = 0;
        EXPECT_EQ(Api<C>::getSize(order, flag, &specSize, &initSize, &workSize), ippStsNoErr);
        specMemory = ippsMalloc_8u(specSize);
        Ipp8u* initMemory = ippsMalloc_8u(initSize);
        workBuffer = ippsMalloc_8u(workSize);
        EXPECT_EQ(Api<C>::init(&spec, order, flag, specMemory, initMemory), ippStsNoErr);
        // Released before the first transform, so the spec must not depend on this block
        // afterwards.
        ippFree(initMemory);
    }
    ~Transform()
    {
        ippsFree(specMemory);
        ippsFree(workBuffer);
    }
    // A copy would hold the same two pointers, and both destructors would free them.
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;
    // Both directions overwrite d and share workBuffer, so calls on one object must not overlap in
    // time. The threaded test therefore builds one Transform per thread.
    IppStatus forward(C* d) { return Api<C>::fwd(d, spec, workBuffer); }
    IppStatus inverse(C* d) { return Api<C>::inv(d, spec, workBuffer); }
};

template <typename C>
void randomFill(C* d, int n, std::mt19937& rng)
{
    // Values are drawn in double for both precisions and narrowed on assignment, so a given seed
    // yields the same sequence apart from rounding.
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 0; i < n; ++i) {
        d[i].re = typename Api<C>::Real(u(rng));
        d[i].im = typename Api<C>::Real(u(rng));
    }
}

// Bin k of the DFT of x with exp(sign j 2 pi k n / N), in long double, from an exact table of
// the N roots of unity indexed by k n mod N.
template <typename C>
void dftBin(const std::vector<C>& x, const std::vector<long double>& cosT,
            const std::vector<long double>& sinT, int k, int sign, long double* re, long double* im)
{
    const int n = int(x.size());
    long double sr = 0, si = 0;
    for (int t = 0; t < n; ++t) {
        // Reducing the product keeps the index inside the table, because the roots repeat after n.
        // With n = 8, k = 3 and t = 5 the product 15 becomes 7. The 64-bit product cannot
        // overflow, whatever int values k and t hold.
        const int idx = int((static_cast<long long>(k) * t) % n);
        // Cosine is even and sine is odd, so one table serves both directions: sign -1 gives the
        // forward kernel and +1 the inverse.
        const long double c = cosT[idx], s = sign * sinT[idx];
        // Real and imaginary parts of (re + j im)(c + j s), summed without any scaling to match
        // the default flag of Transform.
        sr += x[t].re * c - x[t].im * s;
        si += x[t].re * s + x[t].im * c;
    }
    *re = sr;
    *im = si;
}

// Transforms random data of every length 2..32768 in both directions, at an aligned array
// and at one offset by one element, and compares with the DFT: every bin up to 1024,
// a random sample of bins beyond.
template <typename C>
void checkAgainstDft()
{
    // One generator with a fixed seed runs through all lengths, so each case gets fresh data and a
    // failure can be repeated.
    std::mt19937 rng(99);
    const long double eps = std::numeric_limits<typename Api<C>::Real>::epsilon();
    // Order 0, a length of 1, is left to checkNormalisation.
    for (int order = 1; order <= 15; ++order) {
        const int n = 1 << order;
        Transform<C> fft(order);
        // Stops here, because the transforms below would otherwise run on a null spec.
        ASSERT_NE(fft.spec, nullptr);
        std::vector<long double> cosT(n), sinT(n);
        for (int i = 0; i < n; ++i) {
            // Each root is computed from its own index instead of by repeated multiplication, so
            // errors do not build up along the table.
            cosT[i] = std::cos(kTwoPiL * i / n);
            sinT[i] = std::sin(kTwoPiL * i / n);
        }
        std::vector<int> bins;
        if (n <= 1024) {
            for (int k = 0; k < n; ++k)
                bins.push_back(k);
        } else {
            // The constant bin, its two neighbours on the circle and the middle bin are fixed, and
            // 60 random ones follow. At n = 32768 these 64 bins cost about 2 million terms, where
            // the full DFT would cost about 1 billion. A bin drawn twice does no harm.
            bins = {0, 1, n / 2, n - 1};
            std::uniform_int_distribution<int> anyBin(0, n - 1);
            for (int i = 0; i < 60; ++i)
                bins.push_back(anyBin(rng));
        }
        // The extra element leaves room for n samples when the data start at offset 1.
        C* buffer = Api<C>::alloc(n + 1);
        for (int offset : {0, 1}) {
            for (int sign : {-1, +1}) {
                SCOPED_TRACE(testing::Message() << Api<C>::name << " n " << n << " offset "
                                                << offset << (sign < 0 ? " forward" : " inverse"));
                C* data = buffer + offset;
                randomFill(data, n, rng);
                // Copied first, because the transform overwrites data and the reference needs the
                // original samples.
                const std::vector<C> input(data, data + n);
                ASSERT_EQ(sign < 0 ? fft.forward(data) : fft.inverse(data), ippStsNoErr);
                // Random data of unit size: bins are about sqrt(n), rounding grows with log n.
                const long double tol = 4 * eps * order * std::sqrt((long double)n);
                // Largest distance over the chosen bins. At n = 1024 the limit is 4 * 10 * 32 =
                // 1280 epsilons, about 2.8e-13 in double and 1.5e-4 in float.
                long double worst = 0;
                for (int k : bins) {
                    long double re, im;
                    dftBin(input, cosT, sinT, k, sign, &re, &im);
                    worst = std::max(worst, std::hypot(data[k].re - re, data[k].im - im));
                }
                EXPECT_LE(worst, tol);
            }
        }
        ippsFree(buffer);
    }
}

} // namespace

TEST(IppFft, DoubleMatchesDftForEveryLengthAndAlignment)
{
    checkAgainstDft<Ipp64fc>();
}

TEST(IppFft, FloatMatchesDftForEveryLengthAndAlignment)
{
    checkAgainstDft<Ipp32fc>();
}

TEST(IppFft, SizesNeedOnlyTheSpecAndTransformsAcceptNullBuffers)
{
    // Starting at -1 tells a size of 0 that was written from an output that was never set.
    int specSize = -1, initSize = -1, workSize = -1;
    ASSERT_EQ(ippsFFTGetSize_C_64fc(10, IPP_FFT_NODIV_BY_ANY, ippAlgHintAccurate, &specSize,
                                    &initSize, &workSize),
              ippStsNoErr);
    // Just the spec must need memory. A size of 0 is allowed for the other two, which is why null
    // is passed for them below.
    EXPECT_GT(specSize, 0);
    EXPECT_GE(initSize, 0);
    EXPECT_GE(workSize, 0);
    // Description memory at an odd address still holds the description.
    std::vector<Ipp8u> memory(specSize + 1);
    // The vector has one spare byte, so specSize bytes still fit from data() + 1. It has to
    // outlive the use of spec.
    IppsFFTSpec_C_64fc* spec = nullptr;
    ASSERT_EQ(ippsFFTInit_C_64fc(&spec, 10, IPP_FFT_NODIV_BY_ANY, ippAlgHintAccurate,
                                 memory.data() + 1, nullptr),
              ippStsNoErr);
    std::vector<Ipp64fc> x(1024, Ipp64fc{0, 0});
    // With a single 1 at index 0 the DFT sum has one non-zero term, 1 times exp(0), so each of the
    // 1024 bins must be 1.
    x[0] = {1, 0};
    ASSERT_EQ(ippsFFTFwd_CToC_64fc_I(x.data(), spec, nullptr), ippStsNoErr);
    for (const Ipp64fc& v : x)
        ASSERT_TRUE(std::fabs(v.re - 1) < 1e-15 && std::fabs(v.im) < 1e-15);
}

template <typename C>
void checkNormalisation()
{
    struct Case {
        int flag;
        // The factor each direction applies to the plain DFT sum.
        double forwardScale, inverseScale;
    };
    // n must equal 1 << order. With 16 points both 1/n and 1/sqrt(n) = 0.25 are exact in binary,
    // so the expected scales add no rounding of their own.
    const int order = 4, n = 16;
    const Case cases[] = {
        {IPP_FFT_NODIV_BY_ANY, 1.0, 1.0},
        {IPP_FFT_DIV_FWD_BY_N, 1.0 / n, 1.0},
        {IPP_FFT_DIV_INV_BY_N, 1.0, 1.0 / n},
        {IPP_FFT_DIV_BY_SQRTN, 0.25, 0.25},
    };
    const double tol = 8 * std::numeric_limits<typename Api<C>::Real>::epsilon();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Api<C>::name << " flag " << c.flag);
        // The scaling is fixed at init, so each flag needs its own spec.
        Transform<C> fft(order, c.flag);
        // A unit impulse gives a flat spectrum of the forward scale; a flat block transforms
        // back to an impulse of n times the inverse scale.
        std::vector<C> x(n);
        // The vector starts zeroed, so this one assignment makes the impulse.
        x[0].re = 1;
        ASSERT_EQ(fft.forward(x.data()), ippStsNoErr);
        for (int k = 0; k < n; ++k)
            ASSERT_TRUE(std::fabs(x[k].re - c.forwardScale) < tol && std::fabs(x[k].im) < tol) << k;
        for (C& v : x)
            v = C{1, 0};
        ASSERT_EQ(fft.inverse(x.data()), ippStsNoErr);
        // The sum reaches n before scaling, so the tolerance grows by n too. The expected value is
        // 16 without division, 16 / 16 = 1 with division by n, and 16 * 0.25 = 4 with the square
        // root.
        EXPECT_NEAR(x[0].re, n * c.inverseScale, n * tol);
        for (int k = 1; k < n; ++k)
            ASSERT_TRUE(std::fabs(x[k].re) < n * tol && std::fabs(x[k].im) < n * tol) << k;
    }
    // Length 1 (order 0) is the identity for every flag.
    for (const Case& c : cases) {
        // With n = 1 the factors 1/n and 1/sqrt(n) are both 1, so no flag can change the value.
        Transform<C> one(0, c.flag);
        C v{0.5, -2};
        ASSERT_EQ(one.forward(&v), ippStsNoErr);
        ASSERT_EQ(one.inverse(&v), ippStsNoErr);
        // Exact comparison works in float as well, because 0.5 and -2 have exact binary forms.
        EXPECT_TRUE(v.re == typename Api<C>::Real(0.5) && v.im == -2);
    }
}

TEST(IppFft, NormalisationFlagsScaleTheirDirection)
{
    // A fatal assertion leaves checkNormalisation but not this test, so the float run still
    // follows a failed double run.
    checkNormalisation<Ipp64fc>();
    checkNormalisation<Ipp32fc>();
}

template <typename C>
void checkRefusals()
{
    SCOPED_TRACE(Api<C>::name);
    const int sentinel = 12345;
    // Order and flag out of range, null outputs: error status, outputs untouched.
    struct SizeCase {
        int order, flag;
        IppStatus want;
    };
    // Each row has one bad argument, so the wanted status does not depend on which check comes
    // first.
    const SizeCase sizeCases[] = {
        {-1, IPP_FFT_NODIV_BY_ANY, ippStsFftOrderErr},
        {28, IPP_FFT_NODIV_BY_ANY, ippStsFftOrderErr},
        {1000, IPP_FFT_NODIV_BY_ANY, ippStsFftOrderErr},
        {5, 0, ippStsFftFlagErr},
        {5, 3, ippStsFftFlagErr},
        {5, 16, ippStsFftFlagErr},
        {5, -8, ippStsFftFlagErr},
    };
    for (const SizeCase& c : sizeCases) {
        SCOPED_TRACE(testing::Message() << "order " << c.order << " flag " << c.flag);
        int s = sentinel, i = sentinel, b = sentinel;
        EXPECT_EQ(Api<C>::getSize(c.order, c.flag, &s, &i, &b), c.want);
        EXPECT_TRUE(s == sentinel && i == sentinel && b == sentinel);
        // Filled with a pattern so that a write into the description memory before the refusal
        // shows up.
        std::vector<Ipp8u> memory(4096, 0x5a);
        typename Api<C>::Spec* spec = nullptr;
        // A null init block is accepted when order and flag are valid, so it cannot be the cause
        // of the refusal.
        EXPECT_EQ(Api<C>::init(&spec, c.order, c.flag, memory.data(), nullptr), c.want);
        EXPECT_EQ(spec, nullptr);
        for (Ipp8u v : memory)
            ASSERT_EQ(v, 0x5a);
    }
    // Shared by the three calls below and checked after the last: a null for one output must keep
    // the other two from being written.
    int s = sentinel, i = sentinel, b = sentinel;
    EXPECT_EQ(Api<C>::getSize(5, IPP_FFT_NODIV_BY_ANY, nullptr, &i, &b), ippStsNullPtrErr);
    EXPECT_EQ(Api<C>::getSize(5, IPP_FFT_NODIV_BY_ANY, &s, nullptr, &b), ippStsNullPtrErr);
    EXPECT_EQ(Api<C>::getSize(5, IPP_FFT_NODIV_BY_ANY, &s, &i, nullptr), ippStsNullPtrErr);
    EXPECT_TRUE(s == sentinel && i == sentinel && b == sentinel);
    std::vector<Ipp8u> memory(4096);
    typename Api<C>::Spec* spec = nullptr;
    EXPECT_EQ(Api<C>::init(nullptr, 5, IPP_FFT_NODIV_BY_ANY, memory.data(), nullptr),
              ippStsNullPtrErr);
    EXPECT_EQ(Api<C>::init(&spec, 5, IPP_FFT_NODIV_BY_ANY, nullptr, nullptr), ippStsNullPtrErr);
    EXPECT_EQ(spec, nullptr);

    // A valid spec leaves the data pointer as the sole reason for refusing the first two calls.
    // The next two swap the roles.
    Transform<C> fft(5);
    std::vector<C> x(32, C{3, 4});
    EXPECT_EQ(Api<C>::fwd(nullptr, fft.spec, nullptr), ippStsNullPtrErr);
    EXPECT_EQ(Api<C>::inv(nullptr, fft.spec, nullptr), ippStsNullPtrErr);
    EXPECT_EQ(Api<C>::fwd(x.data(), nullptr, nullptr), ippStsNullPtrErr);
    EXPECT_EQ(Api<C>::inv(x.data(), nullptr, nullptr), ippStsNullPtrErr);
    for (const C& v : x)
        ASSERT_TRUE(v.re == 3 && v.im == 4);
}

TEST(IppFft, BadOrderFlagAndNullPointersAreRefused)
{
    checkRefusals<Ipp64fc>();
    checkRefusals<Ipp32fc>();
}

// Threads set up and run their own transforms at the same time (planner calls meet in
// init); each checks every round trip against its input.
template <typename C>
void roundTrips(int order, unsigned seed, std::atomic<int>* failures)
{
    // Built inside the thread, so that the size and init calls of different threads can overlap
    // too.
    Transform<C> fft(order);
    const int n = 1 << order;
    std::mt19937 rng(seed);
    C* data = Api<C>::alloc(n);
    // For order 11 in double this is 704 epsilons, about 1.6e-13; for order 12 in float it is 768
    // epsilons, about 9e-5.
    const double tol = 64 * std::numeric_limits<typename Api<C>::Real>::epsilon() * order;
    for (int r = 0; r < 300; ++r) {
        randomFill(data, n, rng);
        const std::vector<C> input(data, data + n);
        // If forward fails, inverse is skipped and the comparison may count the same round again.
        // The test asks for zero failures, so the exact count does not matter.
        if (fft.forward(data) != ippStsNoErr || fft.inverse(data) != ippStsNoErr)
            ++*failures;
        for (int i = 0; i < n; ++i) {
            // The default flag scales neither direction, so the round trip returns n times the
            // input.
            if (std::fabs(data[i].re / n - input[i].re) > tol ||
                std::fabs(data[i].im / n - input[i].im) > tol) {
                ++*failures;
                // One wrong sample is enough to fail the round.
                break;
            }
        }
    }
    ippsFree(data);
}

TEST(IppFft, ThreadsTransformAtOnceOnTheirOwnSpecs)
{
    std::atomic<int> failures{0};
    std::thread a([&] { roundTrips<Ipp64fc>(11, 1, &failures); });
    std::thread b([&] { roundTrips<Ipp32fc>(12, 2, &failures); });
    std::thread c([&] { roundTrips<Ipp64fc>(11, 3, &failures); }); // same length: shared plans
    // The threads hold a reference to failures, so all must be joined before it is read and goes
    // out of scope.
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(failures.load(), 0);
}
