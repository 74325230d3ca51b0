// The built-in band against a plain DFT: every station where its offset says, at its level,
// with the spectrum its modulation gives in closed form, over the stated noise floor.
#include "testband.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

using cd = Zelvaro::complex<double>;
constexpr double kPi = 3.14159265358979323846;

// |X(f)| / N: the amplitude of the complex exponential at f in x (plain DFT, one bin).
double amplitudeAt(const std::vector<cd>& x, double f, double rate)
{
    double re = 0.0, im = 0.0;
    for (size_t n = 0; n < x.size(); ++n) {
        const double p = -2.0 * kPi * f * double(n) / rate;
        re += x[n].re * std::cos(p) - x[n].im * std::sin(p);
        im += x[n].re * std::sin(p) + x[n].im * std::cos(p);
    }
    return std::hypot(re, im) / double(x.size());
}

std::vector<cd> synthesise(double rate, int count, uint32_t seed = 1)
{
    TestBand band(rate, seed);
    std::vector<cd> x(count);
    band.generate(x.data(), count);
    return x;
}

struct Line
{
    double hz;        // offset from the station's carrier
    double amplitude; // expected |X| / N, as a multiple of the station's amplitude
};

// Expected spectral lines of each station, from its modulation in closed form.
std::vector<Line> linesOf(const TestStation& s)
{
    switch (s.family) {
    case TestStation::Am:
        return {{0, 1.0}, {s.audioHz, s.depth / 2}, {-s.audioHz, s.depth / 2}};
    case TestStation::Ssb:
        // Upper sideband only: nothing below the suppressed carrier.
        return {{s.audioHz, 1.0}, {s.secondAudioHz, 0.5}, {0, 0.0},
                {-s.audioHz, 0.0}, {-s.secondAudioHz, 0.0}};
    case TestStation::Cw:
        return {{0, 1.0}, {-700, 0.0}, {700, 0.0}};
    case TestStation::Nfm:
    case TestStation::Wfm: {
        // Sinusoidal FM: the k-th line has the amplitude |J_k(beta)|, beta = dev / fm.
        const double beta = s.depth / s.audioHz;
        std::vector<Line> l;
        // (Wide FM out to 60 lines; narrow FM's far lines would meet the wide station's.)
        const std::vector<int> orders = s.family == TestStation::Wfm
                                            ? std::vector<int>{0, 1, 2, 3, 5, 20, 60}
                                            : std::vector<int>{0, 1, 2, 3, 5};
        for (int k : orders)
            for (int sign : {1, -1})
                l.push_back({sign * k * s.audioHz, std::fabs(std::cyl_bessel_j(double(k), beta))});
        return l;
    }
    }
    return {};
}

} // namespace

TEST(TestBand, StationsSitAtTheirOffsetsWithTheirModulationSpectra)
{
    // 0.1 s gives 10 Hz bins, on which every line of the band falls exactly.
    for (double rate : {192000.0, 1000000.0}) {
        const int count = int(rate / 10);
        const std::vector<cd> x = synthesise(rate, count);
        const std::vector<TestStation> stations = TestBand::stationsFor(rate);
        ASSERT_EQ(stations.size(), rate >= TestBand::kWfmMinRate ? 5u : 4u);
        // Noise alone leaves about sigma sqrt(2 / N) in a bin.
        const double noiseBin = TestBand::kNoiseSigma * std::sqrt(2.0 / count);
        for (const TestStation& s : stations) {
            for (const Line& line : linesOf(s)) {
                const double got = amplitudeAt(x, s.offset + line.hz, rate);
                EXPECT_NEAR(got, line.amplitude * s.amplitude, 1e-4 * s.amplitude + 6 * noiseBin)
                    << s.name.toStdString() << " at rate " << rate << ", line " << line.hz;
            }
        }
    }
}

TEST(TestBand, NoiseFloorHasTheStatedLevelBetweenTheStations)
{
    const double rate = 192000.0;
    const int count = 19200;
    const std::vector<cd> x = synthesise(rate, count);
    // Mean |X|^2 / N^2 over empty bins is 2 sigma^2 / N for complex noise of sigma per part.
    double sum = 0.0;
    int bins = 0;
    for (double f = -95000.0; f < 95000.0; f += 310.0) {
        bool near = false;
        for (const TestStation& s : TestBand::stationsFor(rate))
            near = near || std::fabs(f - s.offset) < 12000.0;
        if (near)
            continue;
        const double a = amplitudeAt(x, f, rate);
        sum += a * a;
        ++bins;
    }
    ASSERT_GT(bins, 30);
    const double expected = 2.0 * TestBand::kNoiseSigma * TestBand::kNoiseSigma / count;
    EXPECT_NEAR(sum / bins / expected, 1.0, 0.25) << bins;
}

TEST(TestBand, SplitCallsContinueTheSameSignal)
{
    const std::vector<cd> whole = synthesise(192000.0, 10000, 7);
    TestBand band(192000.0, 7);
    std::vector<cd> parts(10000);
    band.generate(parts.data(), 1);
    band.generate(parts.data() + 1, 4095);
    band.generate(parts.data() + 4096, 5904);
    for (int n = 0; n < 10000; ++n) {
        ASSERT_EQ(whole[n].re, parts[n].re) << n;
        ASSERT_EQ(whole[n].im, parts[n].im) << n;
    }
}

TEST(TestBand, StaysBelowFullScale)
{
    const std::vector<cd> x = synthesise(1000000.0, 200000);
    double peak = 0.0;
    for (const cd& s : x)
        peak = std::max({peak, std::fabs(s.re), std::fabs(s.im)});
    EXPECT_LT(peak, 0.9);
}

// Tuned to any narrow station with its filter, no other station reaches the passband, either
// directly or folded by the 48 kHz audio rate; the wide FM station lies outside 192 kHz.
TEST(TestBand, NoStationFallsIntoAnotherStationsPassband)
{
    const std::vector<TestStation> band = TestBand::stationsFor(192000.0);
    auto halfWidth = [](const TestStation& s) {
        switch (s.family) {
        case TestStation::Am: return s.audioHz;
        case TestStation::Ssb: return s.audioHz;
        case TestStation::Cw: return 0.0;
        default: return s.depth + 2 * s.audioHz; // Carson's rule
        }
    };
    for (const TestStation& tuned : band) {
        for (const TestStation& other : band) {
            if (&tuned == &other)
                continue;
            for (double edge : {-1.0, 0.0, 1.0}) {
                double f = other.offset + edge * halfWidth(other) - tuned.offset;
                f = std::remainder(f, 48000.0); // where it lands at the audio rate
                EXPECT_TRUE(f < tuned.filterLow - 1000 || f > tuned.filterHigh + 1000)
                    << other.name.toStdString() << " in " << tuned.name.toStdString();
            }
        }
    }
    for (const TestStation& s : TestBand::stationsFor(1000000.0)) {
        if (s.family == TestStation::Wfm) {
            EXPECT_GT(std::fabs(s.offset) - s.depth - 2 * s.audioHz, 96000.0);
        }
    }
}
