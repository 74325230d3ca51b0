// Level meter: block values in dB, the one-pole smoothing, silence and non-finite blocks, and
// the refused blocks.
#include "blocks/meter.h"
#include "support/messagelog.h"
#include "support/signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using cd = Zelvaro::complex<double>;

namespace {

// Unit-magnitude samples at scattered phases.
std::vector<cd> unitSamples(int len)
{
    std::vector<cd> v(len);
    const std::vector<double> phase = testsig::uniform(len, -M_PI, M_PI, 7);
    for (int i = 0; i < len; ++i)
        v[i] = cd(std::cos(phase[i]), std::sin(phase[i]));
    return v;
}

// The level after one block of value v from the initial -140 dB.
double afterOneBlock(double v)
{
    return 0.97 * -140.0 + 0.03 * v;
}

} // namespace

TEST(Meter, StartsAtMinus140)
{
    Meter64f meter;
    EXPECT_EQ(meter.level(), -140.0);
}

// The block value is the energy of the whole block: +10 log10(len) over a single sample.
TEST(Meter, BlockValueOfUnitSamples)
{
    const struct { int len; double db; } cases[] = {
        {1, -30.0}, {50, -13.01}, {1024, 0.10}, {16384, 12.14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.len);
        Meter64f meter;
        std::vector<cd> x = unitSamples(c.len);
        meter.process(x.data(), c.len);
        const double v = (meter.level() - 0.97 * -140.0) / 0.03;
        EXPECT_NEAR(v, c.db, 0.005);
        EXPECT_NEAR(v, 10.0 * std::log10(double(c.len)) - 30.0, 1e-9);
    }
}

TEST(Meter, FirstSmoothingStep)
{
    Meter64f meter;
    std::vector<cd> x = unitSamples(16384);
    meter.process(x.data(), 16384);
    EXPECT_NEAR(meter.level(), -135.44, 0.005);

    // Each block moves the level 3 % of the way to its value.
    const double before = meter.level();
    std::vector<cd> y(1, cd(0.0, 1.0)); // -30 dB
    meter.process(y.data(), 1);
    EXPECT_NEAR(meter.level(), 0.97 * before + 0.03 * -30.0, 1e-12);
}

// Silence gives -430 dB (the 1e-20 floor) and pulls the level below -140; infinite or NaN
// samples give -140 dB.
TEST(Meter, SilenceAndNonFiniteBlocks)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct { cd sample; double v; } cases[] = {
        {cd(0.0, 0.0), -430.0}, {cd(inf, 0.0), -140.0}, {cd(0.0, -inf), -140.0},
        {cd(nan, 0.0), -140.0}, {cd(1e300, 1e300), -140.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sample.re << ", " << c.sample.im);
        Meter64f meter;
        std::vector<cd> x(64);
        x[10] = c.sample;
        meter.process(x.data(), int(x.size()));
        EXPECT_NEAR(meter.level(), afterOneBlock(c.v), 1e-9);
    }
    Meter64f meter;
    std::vector<cd> zeros(256);
    for (int i = 0; i < 200; ++i)
        meter.process(zeros.data(), 256);
    EXPECT_LT(meter.level(), -420.0);
}

// Null data, an empty or negative count and a block longer than the work space are refused
// with the warning; the level stays.
TEST(Meter, RefusedBlocksLeaveTheLevel)
{
    Meter64f meter;
    std::vector<cd> x = unitSamples(16385);
    meter.process(x.data(), 100);
    const double level = meter.level();

    const struct { cd* data; int len; } cases[] = {
        {nullptr, 10}, {x.data(), 0}, {x.data(), -5}, {x.data(), 16385}, {nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.len);
        MessageLog log;
        meter.process(c.data, c.len);
        EXPECT_EQ(log.count(QtWarningMsg, " Incorrect input parameters"), 1);
        EXPECT_EQ(meter.level(), level);
    }

    // The longest block is accepted.
    MessageLog log;
    meter.process(x.data(), 16384);
    EXPECT_EQ(log.size(), 0);
    EXPECT_NE(meter.level(), level);
}
