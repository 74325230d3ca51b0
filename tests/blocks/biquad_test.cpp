// Biquad design: known coefficient sets, the Q floor, no-design kinds, responses of every kind
// and the exact inversion of the gain designs.
#include "blocks/biquad.h"
#include "support/signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace {

// Here a is the numerator and b the denominator, whose leading term is an implied 1: H = (a0 + a1
// z^-1 + a2 z^-2) / (1 + b1 z^-1 + b2 z^-2).
struct Coefs {
    double a0, a1, a2, b1, b2;
};

Coefs coefs(const Biquad64f& b)
{
    return {b.a0, b.a1, b.a2, b.b1, b.b2};
}

void expectCoefs(const Biquad64f& b, const Coefs& want, double tol)
{
    EXPECT_NEAR(b.a0, want.a0, tol);
    EXPECT_NEAR(b.a1, want.a1, tol);
    EXPECT_NEAR(b.a2, want.a2, tol);
    EXPECT_NEAR(b.b1, want.b1, tol);
    EXPECT_NEAR(b.b2, want.b2, tol);
}

// Exact comparison, for coefficients that must be untouched or come from identical arithmetic. A
// NaN on either side fails, since NaN equals nothing.
void expectCoefsEqual(const Biquad64f& b, const Coefs& want)
{
    EXPECT_EQ(b.a0, want.a0);
    EXPECT_EQ(b.a1, want.a1);
    EXPECT_EQ(b.a2, want.a2);
    EXPECT_EQ(b.b1, want.b1);
    EXPECT_EQ(b.b2, want.b2);
}

// |H| at the normalised frequency f, evaluated from the coefficients.
double magnitudeAt(const Coefs& c, double f)
{
    // z^-1 on the unit circle, with f as a fraction of the sample rate: f = 0 gives 1, and f = 0.5
    // gives -1 (Nyquist).
    const std::complex<double> z1 = std::polar(1.0, -2.0 * testsig::kPi * f);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((c.a0 + c.a1 * z1 + c.a2 * z2) / (1.0 + c.b1 * z1 + c.b2 * z2));
}

// Direct form I over a real signal.
std::vector<double> filter(const Coefs& c, const std::vector<double>& x)
{
    std::vector<double> y(x.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        // The b terms are subtracted because they stand in the denominator as 1 + b1 z^-1 + b2
        // z^-2.
        y[n] = c.a0 * x[n] + c.a1 * x1 + c.a2 * x2 - c.b1 * y1 - c.b2 * y2;
        // The older sample is moved first; the other order would put x[n] into both delays.
        x2 = x1;
        x1 = x[n];
        y2 = y1;
        y1 = y[n];
    }
    return y;
}

// Starts from a fresh object each time, so no earlier design can leak into the result.
Coefs design(int type, double fc, double Q, double gainDb)
{
    Biquad64f b;
    b.calc(type, fc, Q, gainDb);
    return coefs(b);
}

} // namespace

TEST(Biquad, KnownCoefficientSets)
{
    // Numerator and denominator are the same here, so a newly constructed filter passes its input
    // unchanged.
    Biquad64f constructed;
    expectCoefs(constructed, {1.0, -1.2505164308, 0.5457233155, -1.2505164308, 0.5457233155},
                1e-10);
    for (double s : constructed.state)
        EXPECT_EQ(s, 0.0);

    // At a quarter of the rate tan(pi fc) is 1, so a0 = 1 / (2 + 1 / 0.707) = 0.29287, a1 is twice
    // that and b1 vanishes.
    const struct {
        const char* name;
        int type;
        double fc, Q, gainDb;
        Coefs want;
    } cases[] = {
        {"quarter-rate low-pass", Biquad64f::LowPass, 0.25, 0.707, 0.0,
         {0.2928748964, 0.5857497929, 0.2928748964, 0.0, 0.1714995857}},
        {"10 kHz channel low-pass at 48 kHz", Biquad64f::LowPass, 10000.0 / 48000.0, 0.707, 1.0,
         {0.2201812045, 0.4403624091, 0.2201812045, -0.3075475090, 0.1882723271}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Biquad64f b;
        b.calc(c.type, c.fc, c.Q, c.gainDb);
        expectCoefs(b, c.want, 1e-10);
        // At DC every z^-1 is 1, so the gain is the sum of a over 1 plus the sum of b: for the
        // first case 1.17150 / 1.17150 = 1. The second case passes 1 dB and must still give 1, so
        // a low-pass ignores the gain.
        EXPECT_NEAR((b.a0 + b.a1 + b.a2) / (1.0 + b.b1 + b.b2), 1.0, 1e-12);
    }
}

TEST(Biquad, TypesWithoutDesignLeaveCoefficients)
{
    Biquad64f b;
    // A design unlike the constructed one, so falling back to the initial coefficients would show
    // as a change too.
    b.calc(Biquad64f::HighShelf, 0.13, 0.9, -4.5);
    const Coefs before = coefs(b);
    for (int type : {3, 8, -1, 1000})
        b.calc(type, 0.2, 2.0, 6.0);
    expectCoefsEqual(b, before);
}

TEST(Biquad, QualityBelowFloorDesignsAsPointOne)
{
    for (int type : {int(Biquad64f::LowPass), int(Biquad64f::BandPass), int(Biquad64f::Peak)}) {
        const Coefs floor = design(type, 0.07, 0.1, 3.0);
        // NaN is false in every ordered comparison, so a floor written as a bare q < 0.1 test
        // would let it through into the coefficients.
        for (double q : {0.05, 0.0, -2.0, std::numeric_limits<double>::quiet_NaN()}) {
            Biquad64f b;
            b.calc(type, 0.07, q, 3.0);
            expectCoefsEqual(b, floor);
        }
    }
}

// Closed-form responses of each kind: DC (f = 0), the corner or centre fc, Nyquist (0.5).
TEST(Biquad, ResponsesOfEveryKind)
{
    const double fc = 0.1, Q = 2.0, g = 6.0;
    const double V = std::pow(10.0, g / 20.0);
    // Halfway in power between 1 and V squared, whatever Q is: 6 dB gives V = 1.995 and mid =
    // 1.578, about 4 dB rather than half the decibels.
    const double mid = std::sqrt((1.0 + V * V) / 2.0); // shelves at fc
    const struct {
        const char* name;
        int type;
        double gainDb;
        // At fc a low-pass or high-pass has magnitude Q, here 2, while a peak reaches its full
        // gain V there.
        double dc, centre, nyquist;
    } cases[] = {
        {"low-pass", Biquad64f::LowPass, 0.0, 1.0, Q, 0.0},
        {"high-pass", Biquad64f::HighPass, 0.0, 0.0, Q, 1.0},
        {"band-pass", Biquad64f::BandPass, 0.0, 0.0, 1.0, 0.0},
        {"notch", Biquad64f::Notch, 0.0, 1.0, 0.0, 1.0},
        {"peak boost", Biquad64f::Peak, g, 1.0, V, 1.0},
        {"peak cut", Biquad64f::Peak, -g, 1.0, 1.0 / V, 1.0},
        {"low shelf boost", Biquad64f::LowShelf, g, V, mid, 1.0},
        {"low shelf cut", Biquad64f::LowShelf, -g, 1.0 / V, 1.0 / mid, 1.0},
        {"high shelf boost", Biquad64f::HighShelf, g, 1.0, mid, V},
        {"high shelf cut", Biquad64f::HighShelf, -g, 1.0, 1.0 / mid, 1.0 / V},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Coefs k = design(c.type, fc, Q, c.gainDb);
        EXPECT_NEAR(magnitudeAt(k, 0.0), c.dc, 1e-9);
        EXPECT_NEAR(magnitudeAt(k, fc), c.centre, 1e-9);
        EXPECT_NEAR(magnitudeAt(k, 0.5), c.nyquist, 1e-9);
    }
}

// The -g dB design undoes the +g dB design: the cut's numerator is the boost's denominator, and
// the two in cascade return the input.
TEST(Biquad, CutDesignInvertsBoostDesign)
{
    const std::vector<double> x = testsig::uniform(2000, -1.0, 1.0, 21);
    for (int type : {int(Biquad64f::Peak), int(Biquad64f::LowShelf), int(Biquad64f::HighShelf)}) {
        for (double g : {0.5, 6.0, 18.0}) {
            for (double fc : {0.01, 0.1, 0.35}) {
                SCOPED_TRACE(::testing::Message() << "type " << type << " g " << g << " fc " << fc);
                const Coefs up = design(type, fc, 0.8, g);
                const Coefs down = design(type, fc, 0.8, -g);
                // The cut's numerator is scaled by its a0; dividing that out gives it a leading 1,
                // as the boost's denominator has.
                EXPECT_NEAR(down.a1 / down.a0, up.b1, 1e-12);
                EXPECT_NEAR(down.a2 / down.a0, up.b2, 1e-12);
                EXPECT_NEAR(down.b1, up.a1 / up.a0, 1e-12);
                EXPECT_NEAR(down.b2, up.a2 / up.a0, 1e-12);
                // The scale factors removed above must cancel as well, or the cascade would return
                // the input at another level.
                EXPECT_NEAR(up.a0 * down.a0, 1.0, 1e-12);

                // Both filters start at rest, so the cascade has to match from the very first
                // sample, with no settling time to skip. The tolerance covers rounding fed back
                // through the recursion.
                const std::vector<double> y = filter(down, filter(up, x));
                double worst = 0.0;
                for (size_t n = 0; n < x.size(); ++n)
                    worst = std::max(worst, std::fabs(y[n] - x[n]));
                EXPECT_LT(worst, 1e-10);
            }
        }
    }
}

TEST(Biquad, PeakOfZeroDecibelsIsIdentity)
{
    for (double fc : {0.001, 0.1, 0.3, 0.49}) {
        for (double Q : {0.1, 0.707, 5.0}) {
            // With a gain of 1 the numerator equals the denominator and the two cancel, whatever
            // fc and Q are. The middle pair must agree to the last bit, the others within
            // rounding.
            const Coefs c = design(Biquad64f::Peak, fc, Q, 0.0);
            EXPECT_NEAR(c.a0, 1.0, 1e-15);
            EXPECT_EQ(c.a1, c.b1);
            EXPECT_NEAR(c.a2, c.b2, 1e-15);
        }
    }
}

TEST(Biquad, ResetClearsStateOnly)
{
    Biquad64f b;
    b.calc(Biquad64f::Notch, 0.2, 3.0, 0.0);
    const Coefs before = coefs(b);
    // Non-zero values written by hand, since calc never fills the state and reset would otherwise
    // have nothing to clear.
    for (double& s : b.state)
        s = 7.5;
    b.reset();
    for (double s : b.state)
        EXPECT_EQ(s, 0.0);
    expectCoefsEqual(b, before);

    // Designing leaves the state alone.
    b.state[2] = 3.0;
    // A change of kind and frequency on a running filter thus keeps its memory; a caller wanting a
    // clean start has to call reset itself.
    b.calc(Biquad64f::LowPass, 0.1, 0.7, 0.0);
    EXPECT_EQ(b.state[2], 3.0);
}
