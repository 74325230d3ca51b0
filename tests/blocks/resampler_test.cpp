// Rational resampler: reduced ratios, kernel design, output grid against a direct zero-stuffing
// reference, copy mode, clear, refusals.
#include "blocks/resampler.h"
#include "blocks/fastfir.h"
#include "platform/kernels.h"
#include "support/messagelog.h"
#include "support/signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

using cd = Zelvaro::complex<double>;

class ResamplerProbe
{
public:
    static const PolyphaseKernel* kernelI(const Resampler64f& r) { return r.kernelI.get(); }
    static const PolyphaseKernel* kernelQ(const Resampler64f& r) { return r.kernelQ.get(); }
    static Resampler64f::Mode mode(const Resampler64f& r) { return r.mode; }
    static const FastFir32f& antiAlias(const Resampler64f& r) { return *r.antiAliasFir; }
};

// Reads the design of a FastFir32f (its fields are protected).
struct FirDesign : FastFir32f {
    static unsigned int tapsOf(const FastFir32f& f) { return f.*(&FirDesign::taps); }
    static float lowOf(const FastFir32f& f) { return f.*(&FirDesign::low); }
    static float highOf(const FastFir32f& f) { return f.*(&FirDesign::high); }
};

namespace {

// Runs the resampler over x in blocks of random sizes in [1, maxBlock]; returns all outputs and
// checks each block's count against ceil((len L - phase) / M) as the grid predicts.
std::vector<cd> runBlocks(Resampler64f& r, const std::vector<cd>& x, int maxBlock, uint32_t seed,
                          int L, int M)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> size(1, maxBlock);
    std::vector<cd> in = x;
    std::vector<cd> out;
    std::vector<cd> block(Resampler64f::MaxBlock);
    int64_t grid = 0;  // position of the next output on the upsampled grid, absolute
    size_t pos = 0;
    while (pos < in.size()) {
        const int len = int(std::min<size_t>(size_t(size(gen)), in.size() - pos));
        int outLen = -1;
        EXPECT_TRUE(r.process(in.data() + pos, block.data(), len, outLen));
        const int64_t end = int64_t(pos + len) * L;
        int expected = 0;
        while (grid < end) {
            grid += M;
            ++expected;
        }
        EXPECT_EQ(outLen, expected) << "block at " << pos;
        out.insert(out.end(), block.begin(), block.begin() + outLen);
        pos += size_t(len);
    }
    return out;
}

// The resampler by definition, in double: upsample x by L (L - 1 zeros after each sample),
// convolve with h, keep every M-th sample starting with the first, multiply by L.
std::vector<cd> reference(const std::vector<cd>& x, const std::vector<double>& h, int L, int M,
                          size_t outputs)
{
    std::vector<cd> y(outputs);
    for (size_t o = 0; o < outputs; ++o) {
        const int64_t q = int64_t(o) * M;
        double re = 0.0, im = 0.0;
        for (int64_t j = 0; j < int64_t(h.size()) && j <= q; ++j) {
            const int64_t k = q - j;  // index into the upsampled stream
            if (k % L != 0)
                continue;
            re += h[size_t(j)] * x[size_t(k / L)].re;
            im += h[size_t(j)] * x[size_t(k / L)].im;
        }
        y[o] = cd(L * re, L * im);
    }
    return y;
}

// The kernel loop written out as the resampler defines it, for one lane in float: each input
// goes into a ring, then every output due at that input sums coefficient j = phase, phase + L,
// ... against the ring read backwards from the newest sample, and is multiplied by L.
class DirectLane
{
public:
    DirectLane(std::vector<float> h, int L, int M) : coefs(std::move(h)), L(L), M(M), ring(4096) {}

    void run(const std::vector<float>& in, std::vector<float>& out)
    {
        const int mask = int(ring.size()) - 1;
        for (float x : in) {
            ring[size_t(writeIndex)] = x;
            const int s = writeIndex;
            writeIndex = (writeIndex + 1) & mask;
            while (phase < L) {
                float acc = 0.0f;
                int idx = s;
                for (int j = phase; j < int(coefs.size()); j += L) {
                    acc += coefs[size_t(j)] * ring[size_t(idx)];
                    idx = (idx + mask) & mask;
                }
                out.push_back(float(L) * acc);
                phase += M;
            }
            phase -= L;
        }
    }

private:
    std::vector<float> coefs;
    int L, M;
    std::vector<float> ring;
    int writeIndex = 0;
    int phase = 0;
};

std::vector<double> kernelTaps(const Resampler64f& r)
{
    const PolyphaseKernel* k = ResamplerProbe::kernelI(r);
    const ResamplerFilter* f = k->filter.get();
    return std::vector<double>(f->coefficients.get(), f->coefficients.get() + f->length);
}

} // namespace

TEST(Resampler, ReducesRatesAndBuildsKernels)
{
    struct Case {
        double in, out;
        int L, M, taps;
        Resampler64f::Mode mode;
    };
    const Case cases[] = {
        {44100, 48000, 160, 147, 1280, Resampler64f::Up},
        {192000, 48000, 1, 4, 8, Resampler64f::Down},
        {96000, 48000, 1, 2, 8, Resampler64f::Down},
        {24000, 48000, 2, 1, 16, Resampler64f::Up},
        {48000, 39062.5, 625, 768, 5000, Resampler64f::Down},
        {220, 330, 33, 22, 264, Resampler64f::Up},
        {48000, 48000, 1, 1, 8, Resampler64f::Copy},
        {0.1, 0.2, 2, 1, 16, Resampler64f::Up},
    };
    for (const Case& c : cases) {
        Resampler64f r;
        EXPECT_TRUE(r.setRates(c.in, c.out));
        EXPECT_EQ(ResamplerProbe::mode(r), c.mode) << c.in << " -> " << c.out;
        for (const PolyphaseKernel* k : {ResamplerProbe::kernelI(r), ResamplerProbe::kernelQ(r)}) {
            ASSERT_NE(k, nullptr);
            EXPECT_EQ(k->interpolation, c.L) << c.in << " -> " << c.out;
            EXPECT_EQ(k->decimation, c.M) << c.in << " -> " << c.out;
            EXPECT_EQ(k->taps, c.taps) << c.in << " -> " << c.out;
            ASSERT_NE(k->filter, nullptr);
            EXPECT_EQ(k->filter->length, c.taps);
            EXPECT_EQ(k->size, 1048576);
            EXPECT_EQ(k->mask, 1048575);
            EXPECT_EQ(k->phase, 0);
            EXPECT_EQ(k->writeIndex, 0);
        }
    }
}

TEST(Resampler, DesignsTheAntiAliasFilterForTheRates)
{
    struct Case {
        double in, out;
        unsigned int taps;
        double band;
    };
    const Case cases[] = {
        {44100, 48000, 1000, 22050.0 / 44100},     // up: the input's half band
        {192000, 48000, 4000, 23300.0 / 48000},    // down: 700 Hz inside the output's half band
        {96000, 48000, 2000, 23300.0 / 48000},
        {48000, 39062.5, 1000, 18831.0 / 39062.5},
        {48000, 48000, 1500, 0.1},                 // copy: the constructor's design stays
    };
    for (const Case& c : cases) {
        Resampler64f r;
        r.setRates(c.in, c.out);
        const FastFir32f& fir = ResamplerProbe::antiAlias(r);
        EXPECT_EQ(FirDesign::tapsOf(fir), c.taps) << c.in << " -> " << c.out;
        EXPECT_FLOAT_EQ(FirDesign::lowOf(fir), float(-c.band)) << c.in << " -> " << c.out;
        EXPECT_FLOAT_EQ(FirDesign::highOf(fir), float(c.band)) << c.in << " -> " << c.out;
    }
}

TEST(Resampler, KernelIsTheWindowedSincLowPass)
{
    // Windowed sinc at 0.4 / L of the upsampled rate, Blackman-Nuttall window divided by its
    // -8.8 dB gain, computed here in double.
    const int Ls[] = {1, 2, 160, 625};
    const double rates[][2] = {{192000, 48000}, {24000, 48000}, {44100, 48000}, {48000, 39062.5}};
    for (int t = 0; t < 4; ++t) {
        Resampler64f r;
        r.setRates(rates[t][0], rates[t][1]);
        const std::vector<double> h = kernelTaps(r);
        const int L = Ls[t];
        const int taps = 8 * L;
        ASSERT_EQ(int(h.size()), taps);
        const double pi = 3.141592653589793;
        const double fn = 0.4 / L;
        const double centre = (taps - 1) * 0.5;
        const double gain = std::pow(10.0, -8.8 / 20.0);
        double sum = 0.0;
        for (int i = 0; i < taps; ++i) {
            const double d = i - centre;
            const double sinc = std::sin(2.0 * pi * d * fn) / (pi * d);
            const double a = 2.0 * pi * i / (taps - 1);
            const double w = 0.3635819 - 0.4891775 * std::cos(a) + 0.1365995 * std::cos(2 * a) -
                             0.0106411 * std::cos(3 * a);
            EXPECT_NEAR(h[i], sinc * w / gain, 2e-6 / L) << "L=" << L << " i=" << i;
            sum += h[i];
        }
        // The DC gain after the factor L: close to 2.75, the window's normalisation.
        EXPECT_NEAR(sum, 2.75, 0.02) << "L=" << L;
    }
}

TEST(Resampler, MatchesZeroStuffingReferenceInRandomBlocks)
{
    struct Case {
        double in, out;
        int L, M, inputs;
    };
    const Case cases[] = {
        {44100, 48000, 160, 147, 12000}, {192000, 48000, 1, 4, 20000},
        {48000, 39062.5, 625, 768, 6000}, {24000, 48000, 2, 1, 10000},
        {220, 330, 33, 22, 4000},
    };
    uint32_t seed = 11;
    for (const Case& c : cases) {
        Resampler64f r;
        r.setRates(c.in, c.out);
        const std::vector<cd> x = testsig::noise(c.inputs, 0.3, seed++);
        const std::vector<cd> y = runBlocks(r, x, 3000, seed++, c.L, c.M);
        const size_t expected = size_t((int64_t(c.inputs) * c.L + c.M - 1) / c.M);
        ASSERT_EQ(y.size(), expected) << c.in << " -> " << c.out;
        const std::vector<cd> want = reference(x, kernelTaps(r), c.L, c.M, y.size());
        for (size_t o = 0; o < y.size(); ++o) {
            ASSERT_NEAR(y[o].re, want[o].re, 2e-5) << c.in << " -> " << c.out << " o=" << o;
            ASSERT_NEAR(y[o].im, want[o].im, 2e-5) << c.in << " -> " << c.out << " o=" << o;
        }
    }
}

TEST(Resampler, EqualsTheDirectLoopBitForBit)
{
    struct Case {
        double in, out;
        int L, M, inputs, maxBlock;
    };
    // The last two cases run past the end of the 2^20-sample history ring; 48000.01 -> 48000.02
    // upsamples by 1/1.
    const Case cases[] = {
        {44100, 48000, 160, 147, 20000, 4000},  {48000, 39062.5, 625, 768, 20000, 4000},
        {24000, 48000, 2, 1, 20000, 4000},      {220, 330, 33, 22, 5000, 300},
        {48000.01, 48000.02, 1, 1, 3000, 50},   {8000, 48000, 6, 1, 3000, 20},
        {192000, 48000, 1, 4, 1100000, 32768},  {44100, 48000, 160, 147, 1100000, 28000},
    };
    auto bits = [](float v) {
        uint32_t u;
        std::memcpy(&u, &v, sizeof u);
        return u;
    };
    // The AVX2 loops where the processor has them, and the SSE2 ones.
    struct Restore {
        bool saved = velmorUsesAvx2();
        ~Restore() { velmorSetAvx2(saved); }
    } restore;
    std::vector<bool> widths{false};
    if (restore.saved)
        widths.push_back(true);
    for (bool wide : widths) {
        ASSERT_EQ(velmorSetAvx2(wide), wide);
        uint32_t seed = 40;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (wide ? "AVX2 " : "SSE2 ") << c.in << " -> " << c.out);
            Resampler64f r;
            r.setRates(c.in, c.out);
            const std::vector<cd> x = testsig::noise(c.inputs, 0.3, seed++);
            const std::vector<cd> y = runBlocks(r, x, c.maxBlock, seed++, c.L, c.M);

            const PolyphaseKernel* k = ResamplerProbe::kernelI(r);
            std::vector<float> h(k->filter->coefficients.get(),
                                 k->filter->coefficients.get() + k->filter->length);
            DirectLane laneRe(h, c.L, c.M), laneIm(h, c.L, c.M);
            std::vector<float> re, im, wantRe, wantIm;
            for (const cd& s : x) {
                re.push_back(float(s.re));
                im.push_back(float(s.im));
            }
            laneRe.run(re, wantRe);
            laneIm.run(im, wantIm);
            ASSERT_EQ(y.size(), wantRe.size());
            for (size_t o = 0; o < y.size(); ++o) {
                ASSERT_EQ(double(float(y[o].re)), y[o].re) << "o=" << o;
                ASSERT_EQ(bits(float(y[o].re)), bits(wantRe[o])) << "o=" << o;
                ASSERT_EQ(bits(float(y[o].im)), bits(wantIm[o])) << "o=" << o;
            }
        }
    }
}

TEST(Resampler, OutputGridFollowsTheRatio)
{
    // 44100 -> 48000: 147 inputs right after setRates give 160 outputs.
    {
        Resampler64f r;
        r.setRates(44100, 48000);
        std::vector<cd> x = testsig::noise(147, 0.3, 5);
        std::vector<cd> y(Resampler64f::MaxBlock);
        int outLen = 0;
        ASSERT_TRUE(r.process(x.data(), y.data(), 147, outLen));
        EXPECT_EQ(outLen, 160);
    }
    // 220 -> 330 keeps the factor 11 and still gives three outputs per two inputs.
    {
        Resampler64f r;
        r.setRates(220, 330);
        std::vector<cd> x(2, cd(1, 1));
        std::vector<cd> y(8);
        for (int i = 0; i < 5; ++i) {
            int outLen = 0;
            ASSERT_TRUE(r.process(x.data(), y.data(), 2, outLen));
            EXPECT_EQ(outLen, 3);
        }
    }
    // 192000 -> 48000: output o ends on input 4o; an impulse at input 8 reaches output 2 through
    // the newest tap and output 3 through the fifth, nothing before.
    {
        Resampler64f r;
        r.setRates(192000, 48000);
        const std::vector<double> h = kernelTaps(r);
        std::vector<cd> x(16);
        x[8] = cd(1.0, -1.0);
        std::vector<cd> y(8);
        int outLen = 0;
        ASSERT_TRUE(r.process(x.data(), y.data(), 16, outLen));
        ASSERT_EQ(outLen, 4);
        EXPECT_EQ(y[0].re, 0.0);
        EXPECT_EQ(y[1].re, 0.0);
        EXPECT_FLOAT_EQ(float(y[2].re), float(h[0]));
        EXPECT_FLOAT_EQ(float(y[2].im), -float(h[0]));
        EXPECT_FLOAT_EQ(float(y[3].re), float(h[4]));
    }
}

TEST(Resampler, ConstantSettlesNearTheKernelGain)
{
    const double rates[][2] = {{44100, 48000}, {192000, 48000}, {24000, 48000}, {48000, 39062.5}};
    for (const auto& rate : rates) {
        Resampler64f r;
        r.setRates(rate[0], rate[1]);
        std::vector<cd> x(4000, cd(0.5, -0.25));
        std::vector<cd> y(Resampler64f::MaxBlock);
        int outLen = 0;
        ASSERT_TRUE(r.process(x.data(), y.data(), 4000, outLen));
        // Skip the outputs whose 8 taps still reach back before the first input.
        const int settled = int(16.0 * rate[1] / rate[0]) + 2;
        for (int o = settled; o < outLen; ++o) {
            EXPECT_NEAR(y[o].re, 2.75 * 0.5, 0.03) << rate[0] << " o=" << o;
            EXPECT_NEAR(y[o].im, 2.75 * -0.25, 0.015) << rate[0] << " o=" << o;
        }
    }
}

TEST(Resampler, CopyModeIsBitIdentical)
{
    const std::vector<cd> x = testsig::noise(1000, 1.0, 9);
    Resampler64f fresh;  // 44100 and 48000 stored, not applied
    Resampler64f equal;
    equal.setRates(48000, 48000);
    Resampler64f fuzzy;
    fuzzy.setRates(1e6, 1e6 * (1.0 + 1e-13));
    for (Resampler64f* r : {&fresh, &equal, &fuzzy}) {
        std::vector<cd> in = x;
        std::vector<cd> y(1000);
        int outLen = 0;
        ASSERT_TRUE(r->process(in.data(), y.data(), 1000, outLen));
        ASSERT_EQ(outLen, 1000);
        EXPECT_EQ(std::memcmp(y.data(), x.data(), sizeof(cd) * 1000), 0);
    }
}

TEST(Resampler, ClearContinuesTheGridFromSilence)
{
    const std::vector<cd> x = testsig::noise(3000, 0.3, 21);
    const int first[] = {333, 1000, 17};
    Resampler64f a;
    a.setRates(44100, 48000);
    Resampler64f silent;  // same block sizes of zeros: same grid position, empty history
    silent.setRates(44100, 48000);
    std::vector<cd> in = x;
    std::vector<cd> zeros(1000);
    std::vector<cd> y(Resampler64f::MaxBlock), z(Resampler64f::MaxBlock);
    int pos = 0;
    for (int len : first) {
        int na = 0, nz = 0;
        ASSERT_TRUE(a.process(in.data() + pos, y.data(), len, na));
        ASSERT_TRUE(silent.process(zeros.data(), z.data(), len, nz));
        EXPECT_EQ(na, nz);
        pos += len;
    }
    a.clear();
    int na = 0, nz = 0;
    ASSERT_TRUE(a.process(in.data() + pos, y.data(), 1500, na));
    ASSERT_TRUE(silent.process(in.data() + pos, z.data(), 1500, nz));
    ASSERT_EQ(na, nz);
    ASSERT_GT(na, 0);
    EXPECT_EQ(std::memcmp(y.data(), z.data(), sizeof(cd) * size_t(na)), 0);

    // setRates starts over: the next block comes out as from a new resampler.
    a.setRates(44100, 48000);
    Resampler64f b;
    b.setRates(44100, 48000);
    ASSERT_TRUE(a.process(in.data(), y.data(), 700, na));
    ASSERT_TRUE(b.process(in.data(), z.data(), 700, nz));
    ASSERT_EQ(na, nz);
    EXPECT_EQ(std::memcmp(y.data(), z.data(), sizeof(cd) * size_t(na)), 0);

    // Without kernels clear does nothing and copying goes on.
    Resampler64f c;
    c.clear();
    ASSERT_TRUE(c.process(in.data(), y.data(), 10, na));
    EXPECT_EQ(na, 10);
}

TEST(Resampler, RefusesBlocksBeyondItsLimits)
{
    std::vector<cd> in(Resampler64f::MaxBlock + 1, cd(0.1, 0.2));
    std::vector<cd> out(Resampler64f::MaxBlock + 8, cd(7.0, 7.0));

    // Bad blocks: one warning per block.
    struct Case {
        double inRate, outRate;
        int len;
        bool inNull, outNull;
    };
    const Case cases[] = {
        {44100, 48000, 100, true, false},       {44100, 48000, 100, false, true},
        {44100, 48000, 0, false, false},        {44100, 48000, -4, false, false},
        {48000, 48000, 32769, false, false},    {192000, 48000, 32769, false, false},
        {24000, 48000, 16385, false, false},    // 32770 outputs
        {44100, 48000, 30108, false, false},    // 32771 outputs
        {48000, 0.05, 100, true, false},        // bad rates too: the block's fault is named
    };
    for (const Case& c : cases) {
        MessageLog log;
        Resampler64f r;
        r.setRates(c.inRate, c.outRate);
        int outLen = -7;
        EXPECT_FALSE(r.process(c.inNull ? nullptr : in.data(), c.outNull ? nullptr : out.data(),
                               c.len, outLen))
            << c.inRate << " -> " << c.outRate << " len " << c.len;
        EXPECT_EQ(outLen, -7);
        EXPECT_EQ(log.count(QtWarningMsg, "Incorrect input parameters!"), 1);
        EXPECT_EQ(out[0].re, 7.0);
        EXPECT_EQ(out.back().im, 7.0);
    }

    // Rates it cannot run: setRates says so in one line, and every block is then refused
    // without a line of its own.
    const double rates[][2] = {
        {48000, 0.05},   {0.05, 48000}, {0.05, 0.05},       {0.0, 0.0},
        {-48000, 48000}, {NAN, 48000},  {48000, 214748364.8}, {1e300, 48000},
        {48000.1, 209715.3}, // L = 2,097,153: beyond MaxInterpolation
    };
    for (const auto& rate : rates) {
        MessageLog log;
        Resampler64f r;
        r.setRates(rate[0], rate[1]);
        EXPECT_EQ(log.count(QtWarningMsg, "Sample rates not supported, every block is refused:"), 1)
            << rate[0] << " -> " << rate[1];
        for (int block = 0; block < 3; ++block) {
            int outLen = -7;
            EXPECT_FALSE(r.process(in.data(), out.data(), 100, outLen));
            EXPECT_EQ(outLen, -7);
        }
        EXPECT_EQ(log.count(QtWarningMsg, "Sample rates not supported"), 1);
        EXPECT_EQ(log.count(QtWarningMsg, "Incorrect input parameters!"), 0);
        EXPECT_EQ(out[0].re, 7.0);
    }

    // The limits themselves are accepted: 32768 inputs, 32768 outputs.
    const double limits[][3] = {{48000, 48000, 32768}, {192000, 48000, 32768}, {24000, 48000, 16384}};
    for (const auto& l : limits) {
        Resampler64f r;
        r.setRates(l[0], l[1]);
        int outLen = 0;
        EXPECT_TRUE(r.process(in.data(), out.data(), int(l[2]), outLen));
        EXPECT_EQ(out[Resampler64f::MaxBlock].re, 7.0);
    }
}

TEST(Resampler, RunsACalibratedRateWithALargeInterpolationFactor)
{
    // A calibrated input rate keeps its tenth of a hertz: L = 1,920,000, M = 23,999,999.
    MessageLog log;
    Resampler64f r;
    r.setRates(2399999.9, 192000);
    EXPECT_EQ(log.entries().size(), 0u);
    const PolyphaseKernel* k = ResamplerProbe::kernelI(r);
    ASSERT_NE(k, nullptr);
    ASSERT_NE(k->filter, nullptr);
    EXPECT_EQ(k->interpolation, 1920000);
    EXPECT_EQ(k->decimation, 23999999);
    EXPECT_EQ(k->taps, 15360000);

    // A constant settles near the kernel's DC gain of about 2.75; the counts follow
    // ceil((len L - phase) / M), 2,622 or 2,621 outputs per block of 32,768.
    std::vector<cd> in(Resampler64f::MaxBlock, cd(0.25, -0.5));
    std::vector<cd> out(Resampler64f::MaxBlock);
    int total = 0;
    for (int block = 0; block < 4; ++block) {
        const int64_t phase = ResamplerProbe::kernelI(r)->phase;
        int outLen = 0;
        ASSERT_TRUE(r.process(in.data(), out.data(), int(in.size()), outLen));
        EXPECT_EQ(outLen, int((int64_t(in.size()) * 1920000 - phase + 23999998) / 23999999));
        total += outLen;
        EXPECT_NEAR(out[size_t(outLen) - 1].re, 0.25 * 2.75, 0.25 * 0.1);
        EXPECT_NEAR(out[size_t(outLen) - 1].im, -0.5 * 2.75, 0.5 * 0.1);
    }
    EXPECT_NEAR(total, 4 * 32768 * 192000.0 / 2399999.9, 1.0);
    EXPECT_EQ(log.entries().size(), 0u);
}

TEST(Resampler, RefusedDesignLogsANullPointerLine)
{
    MessageLog log;
    Resampler64f r;
    r.setRates(48000, 0.05);  // L = 0
    ASSERT_EQ(log.count(QtWarningMsg, "Failure calculate filter coeff: "), 2);
    for (const MessageLog::Entry& e : log.entries())
        if (e.text.contains("Failure calculate filter coeff: ")) {
            EXPECT_TRUE(e.text.startsWith("(nullptr) ")) << e.text.toStdString();
        }
    const PolyphaseKernel* k = ResamplerProbe::kernelI(r);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->filter, nullptr);
    EXPECT_EQ(k->interpolation, 0);
}

TEST(Resampler, PreparedDesignsInstallWhatSetRatesBuilds)
{
    // A sequence of rate changes, once through setRates and once through prepare and install,
    // with blocks between: the same outputs to the bit and the same anti-alias design; a
    // prepare alone changes nothing.
    const double rates[][2] = {{192000.0, 48000.0}, {48000.0, 39062.5}, {2400000.0, 48000.0},
                               {48000.0, 48000.0},  {44100.0, 48000.0}};
    const std::vector<cd> x = testsig::noise(6000, 1.0, 77);
    std::vector<cd> a(Resampler64f::MaxBlock), b(Resampler64f::MaxBlock);
    Resampler64f direct, prepared;
    for (const auto& rate : rates) {
        SCOPED_TRACE(testing::Message() << rate[0] << " -> " << rate[1]);
        direct.setRates(rate[0], rate[1]);
        std::unique_ptr<Resampler64f::Design> d = prepared.prepare(rate[0], rate[1]);
        std::unique_ptr<Resampler64f::Design> unused = prepared.prepare(1.0, 7.0);
        prepared.install(d);
        const FastFir32f& fa = ResamplerProbe::antiAlias(direct);
        const FastFir32f& fb = ResamplerProbe::antiAlias(prepared);
        EXPECT_EQ(FirDesign::tapsOf(fa), FirDesign::tapsOf(fb));
        EXPECT_EQ(FirDesign::lowOf(fa), FirDesign::lowOf(fb));
        EXPECT_EQ(FirDesign::highOf(fa), FirDesign::highOf(fb));
        EXPECT_EQ(ResamplerProbe::mode(direct), ResamplerProbe::mode(prepared));
        for (int pos = 0; pos < int(x.size()); pos += 1500) {
            std::vector<cd> in(x.begin() + pos, x.begin() + pos + 1500);
            int na = -1, nb = -1;
            ASSERT_TRUE(direct.process(in.data(), a.data(), 1500, na));
            ASSERT_TRUE(prepared.process(in.data(), b.data(), 1500, nb));
            ASSERT_EQ(na, nb);
            for (int i = 0; i < na; ++i)
                ASSERT_TRUE(a[i].re == b[i].re && a[i].im == b[i].im) << i;
        }
    }
}
