// FastFir64f, FastFir32f and ModulatorAM64f: the design against its closed form, the stream
// against a direct-form convolution with the same kernel, pass and stop band, setters, clear,
// and the safe answers for an all-zero kernel and for oversized tap counts.
#include "blocks/fastfir.h"
#include "support/messagelog.h"
#include "support/signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

namespace {

using cd = Zelvaro::complex<double>;
using cx = std::complex<double>;

// Exposes the filter's design and state for inspection.
template <typename F>
struct Probe : F {
    using F::coefs;
    using F::fft;
    using F::fftSize;
    using F::high;
    using F::low;
    using F::overlap;
    using F::taps;
    using F::window;
    using F::windowType;

    cx bin(int k) const { return cx(this->coefs[k].re, this->coefs[k].im); }
    std::vector<cx> response() const
    {
        std::vector<cx> r(fftSize);
        for (int k = 0; k < fftSize; ++k)
            r[k] = bin(k);
        return r;
    }
    double largestComponent() const
    {
        double m = 0;
        for (int k = 0; k < fftSize; ++k)
            m = std::max({m, std::fabs(double(coefs[k].re)), std::fabs(double(coefs[k].im))});
        return m;
    }
    // Sets the stored values through the setters and designs with them.
    void design(unsigned int n, double lo, double hi, int kind)
    {
        this->setTaps(n);
        this->setWindow(kind);
        this->setBand(lo, hi);
        this->calc(double(low), double(high), taps);
    }
};

struct Fir64 : Probe<FastFir64f> {
    using FastFir64f::longFftSize;
    using FastFir64f::longPieceLength;
    using FastFir64f::pieceLength;
};
using Fir32 = Probe<FastFir32f>;
using Am = Probe<ModulatorAM64f>;

// The filter's impulse response: the inverse DFT of the designed response, computed directly.
std::vector<cx> kernelOf(const Fir64& f)
{
    const int n = f.fftSize;
    std::vector<cx> twiddle(n);
    for (int t = 0; t < n; ++t)
        twiddle[t] = std::polar(1.0, 2.0 * testsig::kPi * t / n);
    const std::vector<cx> r = f.response();
    std::vector<cx> h(n);
    for (int i = 0; i < n; ++i) {
        cx acc = 0;
        for (int k = 0; k < n; ++k)
            acc += r[k] * twiddle[(long long)k * i % n];
        h[i] = acc / double(n);
    }
    return h;
}

// y[i] = sum of h[k] x[i - k] over k < len.
std::vector<cx> convolve(const std::vector<cx>& h, int len, const std::vector<cd>& x)
{
    std::vector<cx> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        cx acc = 0;
        for (int k = 0; k < len && k <= int(i); ++k)
            acc += h[k] * cx(x[i - k].re, x[i - k].im);
        y[i] = acc;
    }
    return y;
}

// Filters x in place in consecutive calls of random sizes 1 .. maxBlock.
void filterInRandomBlocks(FastFir64f& f, std::vector<cd>& x, uint32_t seed, int maxBlock = 700)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> size(1, maxBlock);
    for (size_t pos = 0; pos < x.size();) {
        const int n = std::min<int>(size(gen), int(x.size() - pos));
        ASSERT_TRUE(f.process(x.data() + pos, n));
        pos += n;
    }
}

double largestDifference(const std::vector<cd>& y, const std::vector<cx>& ref, size_t from = 0)
{
    double worst = 0;
    for (size_t i = from; i < y.size(); ++i)
        worst = std::max(worst, std::abs(cx(y[i].re, y[i].im) - ref[i]));
    return worst;
}

bool sameBits(const std::vector<cd>& a, const std::vector<cd>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i].re == b[i].re && a[i].im == b[i].im))
            return false;
    return a.size() == b.size();
}

// Mean power of y from sample `from` on, in dB.
double powerDb(const std::vector<cd>& y, size_t from)
{
    double sum = 0;
    for (size_t i = from; i < y.size(); ++i)
        sum += y[i].re * y[i].re + y[i].im * y[i].im;
    return 10.0 * std::log10(sum / double(y.size() - from));
}

} // namespace

template <typename F>
class FirDesignTest : public ::testing::Test
{
protected:
    // Resolution of the precision the design runs in.
    static double tol() { return std::is_same<F, FastFir32f>::value ? 1e-6 : 1e-14; }
};

using FirTypes = ::testing::Types<FastFir32f, FastFir64f>;
TYPED_TEST_SUITE(FirDesignTest, FirTypes);

TYPED_TEST(FirDesignTest, TransformLengthFollowsTheTapCount)
{
    const struct { unsigned int taps; int fftSize; } cases[] = {
        {12, 512},   {255, 512},   {500, 1024},  {512, 1024}, {700, 1024},
        {769, 1024}, {770, 2048}, {1400, 2048}, {4000, 8192},
    };
    for (const auto& c : cases) {
        Probe<TypeParam> f;
        f.design(c.taps, -0.1, 0.1, 9);
        EXPECT_EQ(f.fftSize, c.fftSize) << c.taps;
        EXPECT_EQ(f.fft->size(), c.fftSize) << c.taps;
        EXPECT_EQ(f.window->length(), int(c.taps)) << c.taps;
    }
}

TYPED_TEST(FirDesignTest, LargestResponseComponentIsOne)
{
    const struct { unsigned int taps; double low, high; int window; } cases[] = {
        {500, -0.1, 0.1, 9}, {1400, 0.02, 0.3, 9}, {255, -0.45, -0.05, 5},
        {12, -0.01, 0.01, 9}, {700, 0.2, -0.1, 4}, {333, -0.5, 0.5, 0},
    };
    for (const auto& c : cases) {
        Probe<TypeParam> f;
        f.design(c.taps, c.low, c.high, c.window);
        EXPECT_NEAR(f.largestComponent(), 1.0, TestFixture::tol()) << c.taps << " " << c.low;
    }
}

TYPED_TEST(FirDesignTest, ReversedEdgesGiveTheSameBandWithTheOppositeSign)
{
    Probe<TypeParam> a, b;
    a.design(500, -0.1, 0.2, 9);
    b.design(500, 0.2, -0.1, 9);
    ASSERT_EQ(a.fftSize, b.fftSize);
    for (int k = 0; k < a.fftSize; ++k)
        ASSERT_LT(std::abs(a.bin(k) + b.bin(k)), TestFixture::tol()) << k;
    // low < high inverts the pass band: at the band centre, bin 0.05 * fftSize, the response is
    // close to -e^(-j2pi f (half - 1)).
    const int k = a.fftSize / 20;
    const cx expected = -std::polar(1.0, -2.0 * testsig::kPi * k * 249 / a.fftSize);
    EXPECT_LT(std::abs(a.bin(k) - expected), 1e-3);
    EXPECT_LT(std::abs(b.bin(k) + expected), 1e-3);
}

TYPED_TEST(FirDesignTest, SetBandBoundsTheEdgesAndSkipsUnchangedValues)
{
    using T = decltype(Probe<TypeParam>::low);
    Probe<TypeParam> f;
    f.setBand(-0.7, 0.9);
    EXPECT_EQ(f.low, T(-0.5));
    EXPECT_EQ(f.high, T(0.5));
    f.coefs[3].re = 42;   // marks the response: a redesign would overwrite it
    f.setBand(-0.5, 0.5);
    f.setBand(-0.8, 0.6);
    const T relative = std::is_same<T, float>::value ? T(1e-6) : T(1e-13);
    f.setBand(T(-0.5) * (1 + relative), T(0.5) * (1 - relative));   // fuzzily equal
    EXPECT_EQ(f.coefs[3].re, 42);

    const T nan = std::numeric_limits<T>::quiet_NaN();
    f.setBand(nan, 0.2);
    EXPECT_EQ(f.low, T(-0.5));
    EXPECT_EQ(f.high, T(0.2));
    EXPECT_NE(f.coefs[3].re, 42);
}

TYPED_TEST(FirDesignTest, DefaultsAreNotDesignedBySettersThatChangeNothing)
{
    Probe<TypeParam> f;
    f.setTaps(512);
    f.setWindow(9);
    f.setBand(-0.1, 0.1);
    EXPECT_EQ(f.fft->size(), 0);
    EXPECT_EQ(f.fftSize, 1024);
    EXPECT_EQ(f.window->length(), 50);
    f.setWindow(5);   // a change designs
    EXPECT_EQ(f.fft->size(), 1024);
    EXPECT_EQ(f.window->length(), 512);
}

TYPED_TEST(FirDesignTest, ZeroWidthBandAndZeroTapsGiveAZeroResponse)
{
    for (unsigned int n : {500u, 0u}) {
        Probe<TypeParam> f;
        if (n == 0) {
            EXPECT_NO_THROW(f.setTaps(0));
            EXPECT_EQ(f.fftSize, 256);
        } else {
            f.design(n, -0.1, 0.1, 9);
            f.setBand(0.1, 0.1);
        }
        for (int k = 0; k < f.fftSize; ++k) {
            ASSERT_EQ(f.coefs[k].re, 0) << n << " " << k;
            ASSERT_EQ(f.coefs[k].im, 0) << n << " " << k;
        }
    }
}

TYPED_TEST(FirDesignTest, TapCountsBeyondTheBuffersAreRefused)
{
    Probe<TypeParam> f;
    f.design(700, -0.2, 0.1, 9);
    const std::vector<cx> before = f.response();
    {
        MessageLog log;
        f.setTaps(TypeParam::kMaxTaps + 1);
        f.setTaps(4000000000u);
        f.calc(double(f.low), double(f.high), 40000);
        EXPECT_EQ(log.count(QtWarningMsg, " Incorrect input parameters"), 3);
    }
    EXPECT_EQ(f.taps, 700u);
    EXPECT_EQ(f.fftSize, 1024);
    EXPECT_EQ(f.window->length(), 700);
    EXPECT_EQ(f.response(), before);

    f.setTaps(TypeParam::kMaxTaps);
    EXPECT_EQ(f.taps, 32513u);
    EXPECT_EQ(f.fftSize, 32768);
    EXPECT_NEAR(f.largestComponent(), 1.0, TestFixture::tol());
}

TYPED_TEST(FirDesignTest, SubnormalBandWidthGivesAZeroResponse)
{
    // The largest component of such a response is subnormal in the design's precision: scaled
    // by 1 / m it would overflow to infinity and give NaN.
    using T = decltype(Probe<TypeParam>::low);
    const double tiny = double(std::numeric_limits<T>::min() / 16);
    const struct { double lo, hi; } cases[] = {{0.0, tiny}, {-tiny, 0.0}};
    for (const auto& c : cases) {
        Probe<TypeParam> f;
        f.design(400, c.lo, c.hi, 9);
        for (int k = 0; k < f.fftSize; ++k)
            ASSERT_TRUE(f.coefs[k].re == 0 && f.coefs[k].im == 0) << c.lo << " " << k;
    }
}

TEST(FastFir32f, MatchesTheDoublePrecisionDesign)
{
    Fir32 f;
    Fir64 g;
    f.design(500, 0.05, 0.2, 9);
    g.design(500, 0.05, 0.2, 9);
    ASSERT_EQ(f.fftSize, g.fftSize);
    double worst = 0;
    for (int k = 0; k < f.fftSize; ++k)
        worst = std::max(worst, std::abs(f.bin(k) - g.bin(k)));
    EXPECT_LT(worst, 2e-5);
}

TEST(FastFir32f, ClearEmptiesTheWholeTail)
{
    Fir32 f;
    f.design(1000, -0.1, 0.1, 9);
    for (int i = 0; i < FastFir32f::kBufferLength; ++i)
        f.overlap[i] = Ipp32fc{1.0f, -1.0f};
    f.clear();
    for (int i = 0; i < FastFir32f::kBufferLength; ++i)
        ASSERT_TRUE(f.overlap[i].re == 0.0f && f.overlap[i].im == 0.0f) << i;
}

TEST(FastFir64f, KernelIsTheWindowedSincOfTheBand)
{
    const struct { unsigned int taps; double low, high; } cases[] = {
        {500, 0.05, 0.2}, {255, -0.3, -0.1}, {12, -0.2, 0.2}, {333, 0.3, -0.1}};
    for (const auto& c : cases) {
        Fir64 f;
        f.design(c.taps, c.low, c.high, 9);
        const std::vector<cx> h = kernelOf(f);
        // 2 sin(2pi n B) / (pi n) rotated to the centre, n = j + 1 - taps/2, B = (low - high)/2,
        // times the BlackmanNuttall window; the design scales it by a positive factor.
        const int half = int(c.taps / 2);
        const double b = (c.low - c.high) / 2;
        std::vector<cx> proto(c.taps);
        for (int j = 0; j < int(c.taps); ++j) {
            const int n = j + 1 - half;
            const double sinc = n == 0 ? 2 * b : std::sin(2 * testsig::kPi * n * b) / (testsig::kPi * n);
            const double t = 2 * testsig::kPi * j / (c.taps - 1);
            const double w = 0.3635819 - 0.4891775 * std::cos(t) + 0.1365995 * std::cos(2 * t) -
                             0.0106411 * std::cos(3 * t);
            proto[j] = 2 * sinc * w * std::polar(1.0, testsig::kPi * n * (c.low + c.high));
        }
        cx dot = 0;
        double norm = 0, peak = 0;
        for (int j = 0; j < int(c.taps); ++j) {
            dot += std::conj(proto[j]) * h[j];
            norm += std::norm(proto[j]);
            peak = std::max(peak, std::abs(h[j]));
        }
        const cx scale = dot / norm;
        EXPECT_GT(scale.real(), 0) << c.taps;
        EXPECT_LT(std::fabs(scale.imag()), 1e-12 * scale.real()) << c.taps;
        for (int j = 0; j < int(c.taps); ++j)
            ASSERT_LT(std::abs(h[j] - scale * proto[j]), 1e-12 * peak) << c.taps << " " << j;
        for (int j = int(c.taps); j < f.fftSize; ++j)
            ASSERT_LT(std::abs(h[j]), 1e-12 * peak) << c.taps << " " << j;
    }
}

TEST(FastFir64f, StreamEqualsDirectFormConvolutionForRandomBlocks)
{
    const struct { unsigned int taps; double low, high; int window; } cases[] = {
        {500, 0.05, 0.2, 9}, {255, -0.3, -0.1, 5}, {1400, -0.1, 0.1, 9}, {12, -0.02, 0.02, 9},
        {769, 0.4, -0.4, 7},
    };
    for (const auto& c : cases) {
        Fir64 f;
        f.design(c.taps, c.low, c.high, c.window);
        const std::vector<cx> h = kernelOf(f);
        std::vector<cd> x = testsig::noise(6000, 1.0, c.taps);
        const std::vector<cx> ref = convolve(h, int(c.taps), x);
        filterInRandomBlocks(f, x, c.taps + 1);
        EXPECT_LT(largestDifference(x, ref), 1e-9) << c.taps;
    }
}

TEST(FastFir64f, LongBlocksGiveTheStreamAndTailOfShortChunks)
{
    // A filter fed random blocks up to maxBlock samples (long ones go in pieces of up to
    // fftSize - taps + 1, or longFftSize - taps + 1 over the longer transform) against one fed
    // only blocks of at most 256; then both get zeros, so the tails they carried come out and
    // are compared too.
    const struct {
        unsigned int taps;
        double low, high;
        int window;
        int piece;
        int longSize;
        int maxBlock;
    } cases[] = {
        {1400, -0.1, 0.1, 9, 649, 8192, 5000},  {1400, -0.1, 0.1, 9, 649, 8192, 20000},
        {255, -0.3, -0.1, 5, 258, 2048, 5000},  {255, -0.3, -0.1, 5, 258, 2048, 20000},
        {500, 0.05, 0.2, 9, 525, 4096, 20000},  {700, 0.05, 0.2, 9, 325, 8192, 20000},
        {12, -0.02, 0.02, 9, 501, 0, 5000},     {769, 0.4, -0.4, 7, 256, 8192, 20000},
        {770, -0.2, 0.25, 9, 1279, 8192, 20000},
    };
    {
        Fir64 undesigned;
        EXPECT_EQ(undesigned.pieceLength, 256);
        EXPECT_EQ(undesigned.longFftSize, 0);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.taps << " taps, blocks up to " << c.maxBlock);
        Fir64 longBlocks, shortBlocks;
        longBlocks.design(c.taps, c.low, c.high, c.window);
        shortBlocks.design(c.taps, c.low, c.high, c.window);
        EXPECT_EQ(longBlocks.pieceLength, c.piece);
        EXPECT_EQ(longBlocks.longFftSize, c.longSize);
        if (c.longSize > 0) {
            EXPECT_EQ(longBlocks.longPieceLength, c.longSize - int(c.taps) + 1);
        }
        std::vector<cd> a = testsig::noise(60000, 1.0, 100 + c.taps);
        a.resize(a.size() + c.taps + 3000);   // zeros: the tail
        std::vector<cd> b = a;
        filterInRandomBlocks(longBlocks, a, 200 + c.taps, c.maxBlock);
        filterInRandomBlocks(shortBlocks, b, 300 + c.taps, FastFir64f::kChunkLength);
        double worst = 0, peak = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            const cx ref(b[i].re, b[i].im);
            worst = std::max(worst, std::abs(cx(a[i].re, a[i].im) - ref));
            peak = std::max(peak, std::abs(ref));
        }
        EXPECT_LE(worst, 1e-12 * peak);
        // The tail ran out in both.
        EXPECT_LT(std::abs(cx(a.back().re, a.back().im)), 1e-12 * peak);
    }
}

TEST(FastFir64f, RedesignKeepsTheTailThatFitsTheNewTransform)
{
    // 700 taps (1024 points), 255 (512 points), 700 again. Each segment is the new kernel's
    // convolution plus the tail of the previous one, as far as the new transform reaches; the
    // part of a tail beyond a smaller transform is dropped and does not come back later.
    // Blocks of up to 300 samples keep to the first transform, of up to 6000 use the longer.
    const unsigned int tapsOf[] = {700, 255, 700};
    const int segment = 15000;
    for (int maxBlock : {300, 6000}) {
        SCOPED_TRACE(maxBlock);
        Fir64 f;
        f.setWindow(5);
        f.setBand(-0.2, 0.15);
        std::vector<cx> previousTail;
        for (int s = 0; s < 3; ++s) {
            f.setTaps(tapsOf[s]);
            const std::vector<cx> h = kernelOf(f);
            std::vector<cd> x = testsig::noise(segment, 1.0, 40 + s);
            std::vector<cx> ref = convolve(h, int(tapsOf[s]), x);
            for (int n = 0; n < int(previousTail.size()) && n < f.fftSize; ++n)
                ref[n] += previousTail[n];
            // The tail this segment leaves: its convolution past its last input sample.
            std::vector<cd> padded = x;
            padded.resize(segment + tapsOf[s]);
            const std::vector<cx> full = convolve(h, int(tapsOf[s]), padded);
            previousTail.assign(full.begin() + segment, full.end());

            filterInRandomBlocks(f, x, 50 + s, maxBlock);
            EXPECT_LT(largestDifference(x, ref), 1e-9) << "segment " << s;
        }
    }
}

TEST(FastFir64f, ToneAtTheBandCentreIsInvertedAndDelayed)
{
    const unsigned int taps = 500;
    const int delay = int(taps / 2) - 1;
    Fir64 f;
    f.design(taps, 0.05, 0.15, 9);
    const std::vector<cd> x = testsig::tone(4000, 0.1, 1.0);
    std::vector<cd> y = x;
    ASSERT_TRUE(f.process(y.data(), int(y.size())));
    double worst = 0;
    for (size_t n = taps; n < y.size(); ++n)
        worst = std::max(worst, std::abs(cx(y[n].re, y[n].im) + cx(x[n - delay].re, x[n - delay].im)));
    EXPECT_LT(worst, 1e-4);
}

TEST(FastFir64f, ToneInTheStopBandIsAttenuated)
{
    // Band -0.1 .. 0.1 with 500 taps; the window's main lobe ends about 4 / 500 past the edges.
    // Measured over tones from 0.11 outwards on both sides: BlackmanNuttall leaves -115.9 dB
    // at worst, Hamming -58.6 dB; the bounds keep a few dB of margin.
    const struct { int window; double floorDb; } windows[] = {{9, -110.0}, {5, -55.0}};
    for (const auto& w : windows) {
        Fir64 f;
        f.design(500, -0.1, 0.1, w.window);
        for (double f0 = 0.11; f0 < 0.5; f0 += 0.0125) {
            for (double sign : {1.0, -1.0}) {
                f.clear();
                std::vector<cd> y = testsig::tone(3000, sign * f0, 1.0);
                ASSERT_TRUE(f.process(y.data(), int(y.size())));
                EXPECT_LT(powerDb(y, 500), w.floorDb) << "window " << w.window << " tone " << sign * f0;
            }
        }
    }
}

TEST(FastFir64f, ClearBringsBackTheFreshStream)
{
    Fir64 fresh, used;
    fresh.design(1400, -0.1, 0.05, 9);
    used.design(1400, -0.1, 0.05, 9);
    std::vector<cd> before = testsig::noise(3000, 1.0, 5);
    filterInRandomBlocks(used, before, 6);
    used.clear();
    std::vector<cd> a = testsig::noise(2000, 1.0, 7);
    std::vector<cd> b = a;
    filterInRandomBlocks(fresh, a, 8);
    filterInRandomBlocks(used, b, 8);
    EXPECT_TRUE(sameBits(a, b));
}

TEST(FastFir64f, UndesignedFilterOutputsZerosAndSaysWhy)
{
    Fir64 f;
    std::vector<cd> x = testsig::noise(600, 1.0, 9);
    MessageLog log;
    EXPECT_TRUE(f.process(x.data(), 600));
    EXPECT_EQ(log.count(QtWarningMsg, " Incorrect input buffer length"), 6);
    for (const cd& s : x)
        ASSERT_TRUE(s.re == 0.0 && s.im == 0.0);
}

TEST(FastFir64f, RefusesBadArguments)
{
    Fir64 f;
    f.design(500, -0.1, 0.1, 9);
    std::vector<cd> x = testsig::noise(10, 1.0, 10);
    const std::vector<cd> original = x;
    MessageLog log;
    EXPECT_FALSE(f.process(nullptr, 10));
    EXPECT_FALSE(f.process(x.data(), 0));
    EXPECT_FALSE(f.process(x.data(), -5));
    EXPECT_EQ(log.count(QtWarningMsg, " Incorrect input parameters"), 3);
    EXPECT_TRUE(sameBits(x, original));
}

TEST(FastFir64f, AllZeroOrSubnormalKernelPassesZeros)
{
    // A subnormal band width designs a response whose largest component is subnormal: scaled
    // by 1/m it would overflow to infinity and give NaN. It is treated as the all-zero one.
    const struct {
        unsigned int taps;
        double lo, hi;
    } cases[] = {
        {0, -0.1, 0.1}, {400, 0.1, 0.1}, {400, 0.0, 1e-310}, {400, -1e-310, 0.0},
        {400, 0.0, 1e-310 / 48000.0}, // a demodulator's setCutoff(1e-310) at 48 kHz
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.taps << " taps, " << c.lo << " .. " << c.hi);
        Fir64 f;
        f.design(400, -0.1, 0.1, 9);
        f.setTaps(c.taps);
        f.setBand(c.lo, c.hi);
        f.clear();
        for (const cx& r : f.response())
            ASSERT_TRUE(r == cx(0.0, 0.0));
        std::vector<cd> x = testsig::noise(1000, 1.0, 11);
        filterInRandomBlocks(f, x, 12);
        for (const cd& s : x)
            ASSERT_TRUE(s.re == 0.0 && s.im == 0.0);
    }
}

TEST(FastFir64f, KernelLongerThanEverySecondTransformDesignsNone)
{
    // A calc given more coefficients than the stored tap count (512: fftSize 1,024): no
    // second transform holds the kernel, so none is made, and long blocks still filter.
    for (unsigned int n : {unsigned(FastFir64f::kLongLength) + 1, 20000u}) {
        Fir64 f;
        f.calc(-0.1, 0.1, n);
        EXPECT_EQ(f.longFftSize, 0) << n;
        std::vector<cd> x = testsig::noise(5000, 1.0, 14);
        ASSERT_TRUE(f.process(x.data(), int(x.size()))) << n;
        for (const cd& s : x)
            ASSERT_TRUE(std::isfinite(s.re) && std::isfinite(s.im)) << n;
    }
}

TEST(FastFir64f, LargestTapCountFiltersWithinItsBuffers)
{
    Fir64 f;
    f.design(FastFir64f::kMaxTaps, -0.1, 0.1, 9);
    ASSERT_EQ(f.fftSize, FastFir64f::kBufferLength);
    std::vector<cd> x = testsig::tone(40000, 0.0, 1.0);
    filterInRandomBlocks(f, x, 13, 4000);
    // DC passes inverted once the kernel is filled.
    for (size_t n = FastFir64f::kMaxTaps; n < x.size(); n += 97) {
        ASSERT_NEAR(x[n].re, -1.0, 1e-3) << n;
        ASSERT_NEAR(x[n].im, 0.0, 1e-3) << n;
    }
}

TEST(ModulatorAM64f, SilenceGivesTheInvertedCarrier)
{
    Am m;
    EXPECT_EQ(m.taps, 500u);
    EXPECT_EQ(m.low, -0.05625);
    EXPECT_EQ(m.high, 0.05625);
    EXPECT_EQ(m.fftSize, 1024);
    std::vector<cd> x(3000);
    ASSERT_TRUE(m.process(x.data(), int(x.size())));
    for (size_t n = 499; n < x.size(); ++n) {
        ASSERT_NEAR(x[n].re, -0.5, 1e-12) << n;
        ASSERT_NEAR(x[n].im, -0.5, 1e-12) << n;
    }
}

TEST(ModulatorAM64f, MapsThenFilters)
{
    Am m;
    Fir64 f;
    f.design(500, -0.05625, 0.05625, 9);
    std::vector<cd> x = testsig::noise(1000, 0.3, 14);
    std::vector<cd> mapped = x;
    for (cd& s : mapped)
        s = cd((s.re + 1.0) * 0.5, (s.im + 1.0) * 0.5);
    ASSERT_TRUE(m.process(x.data(), 1000));
    ASSERT_TRUE(f.process(mapped.data(), 1000));
    EXPECT_TRUE(sameBits(x, mapped));

}

TEST(ModulatorAM64f, RefusesBadCountsBeforeAnyArithmetic)
{
    // Counts below 1 are refused before 2n is formed (below -2^30 it would overflow), and so
    // are counts whose 2n components an int cannot hold.
    const struct {
        bool null;
        int n;
    } cases[] = {
        {true, 10},         {false, 0},        {false, -1},
        {false, -(1 << 30)}, {false, -(1 << 30) - 1}, {false, INT_MIN},
        {false, INT_MAX / 2 + 1}, {false, INT_MAX},
    };
    for (const auto& c : cases) {
        Am m;
        std::vector<cd> x = testsig::noise(16, 0.3, 15);
        const std::vector<cd> original = x;
        MessageLog log;
        EXPECT_FALSE(m.process(c.null ? nullptr : x.data(), c.n)) << c.n;
        EXPECT_EQ(log.count(QtWarningMsg, " Incorrect input parameters"), 1) << c.n;
        EXPECT_TRUE(sameBits(x, original)) << c.n;
    }
}
