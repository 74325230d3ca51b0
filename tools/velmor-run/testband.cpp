/*
 * Synthesises the built-in IQ band: complex noise plus a fixed set of stations, each at its own
 * offset. stationsFor builds the list once from the rate, and generate, station and listing work
 * from it. generate derives the phases from the running sample number position through cycles, so
 * consecutive calls join without a phase jump however the samples are divided.
 */
#include "testband.h"

#include <QTextStream>

#include <cmath>

namespace {
constexpr double kTwoPi = 6.28318530717958647692;
}

// The value after the first tone frequency, depth, differs by family: modulation depth 0.5 for AM,
// peak deviation in Hz for NFM and WFM, and an unused 0 for SSB and CW.
std::vector<TestStation> TestBand::stationsFor(double rate)
{
    std::vector<TestStation> s;
    s.push_back({TestStation::Am, "AM", kAmOffset, 0.05, 1000.0, 0.5, 0.0, "AM", -5000, 5000,
                 "AM, 1 kHz tone, 50 % depth"});
    s.push_back({TestStation::Ssb, "USB", kSsbOffset, 0.04, 1500.0, 0.0, 600.0, "USB", 100, 3000,
                 "upper sideband voice band: 1.5 kHz and 600 Hz (-6 dB) tones"});
    s.push_back({TestStation::Cw, "CW", kCwOffset, 0.02, 0.0, 0.0, 0.0, "CW", -250, 250,
                 "CW carrier, heard at the CW pitch"});
    s.push_back({TestStation::Nfm, "NFM", kNfmOffset, 0.05, 1250.0, 2500.0, 0.0, "NFM", -6000,
                 6000, "narrow FM, 1.25 kHz tone, 2.5 kHz deviation"});
    if (rate >= kWfmMinRate)
        s.push_back({TestStation::Wfm, "WFM", kWfmOffset, 0.3, 1000.0, 75000.0, 0.0, "WFM",
                     -90000, 90000, "wide FM, 1 kHz tone, 75 kHz deviation"});
    return s;
}

TestBand::TestBand(double rate, uint32_t seed)
    : sampleRate(rate), list(stationsFor(rate)), gen(seed), noise(0.0, kNoiseSigma)
{
}

// The pointer refers to an entry of this band's own list, so it must not be used after the band is
// gone. WFM can be absent; the result is then null.
const TestStation* TestBand::station(TestStation::Family family) const
{
    for (const TestStation& s : list)
        if (s.family == family)
            return &s;
    return nullptr;
}

double TestBand::cycles(double f, int64_t n) const
{
    // f n / rate, with the integer part of the product taken out first: f and rate are whole
    // numbers of Hz here, so (f * n) mod rate is exact in 64-bit integers.
    const int64_t fi = int64_t(std::llround(f));
    const int64_t ri = int64_t(std::llround(sampleRate));
    if (double(fi) == f && double(ri) == sampleRate && ri > 0) {
        // Both factors are reduced first, so the product stays below ri squared, 1e14 at 10 MHz,
        // however long the run. With f -20000, n 10 and rate 192000, r is -8000; % keeps the sign,
        // so c is -0.0417 and becomes 0.9583.
        const int64_t r = ((fi % ri) * (n % ri)) % ri;
        const double c = double(r) / sampleRate;
        return c < 0.0 ? c + 1.0 : c;
    }
    const double c = f * double(n) / sampleRate;
    return c - std::floor(c);
}

void TestBand::generate(Zelvaro::complex<double>* out, int count)
{
    for (int i = 0; i < count; ++i, ++position) {
        const int64_t n = position;
        double re = noise(gen);
        double im = noise(gen);
        for (const TestStation& s : list) {
            const double carrier = kTwoPi * cycles(s.offset, n);
            switch (s.family) {
            case TestStation::Am: {
                const double env =
                    s.amplitude * (1.0 + s.depth * std::cos(kTwoPi * cycles(s.audioHz, n)));
                re += env * std::cos(carrier);
                im += env * std::sin(carrier);
                break;
            }
            case TestStation::Ssb: {
                // Two single complex tones above the offset give an upper sideband with no carrier
                // and no lower image; the factor 0.5 is the -6 dB of the second tone.
                const double p1 = kTwoPi * cycles(s.offset + s.audioHz, n);
                const double p2 = kTwoPi * cycles(s.offset + s.secondAudioHz, n);
                re += s.amplitude * (std::cos(p1) + 0.5 * std::cos(p2));
                im += s.amplitude * (std::sin(p1) + 0.5 * std::sin(p2));
                break;
            }
            case TestStation::Cw:
                re += s.amplitude * std::cos(carrier);
                im += s.amplitude * std::sin(carrier);
                break;
            case TestStation::Nfm:
            case TestStation::Wfm: {
                // Phase deviation (dev / fm) sin(2 pi fm t): instantaneous frequency
                // offset + dev cos(2 pi fm t).
                const double p = carrier + (s.depth / s.audioHz) *
                                               std::sin(kTwoPi * cycles(s.audioHz, n));
                re += s.amplitude * std::cos(p);
                im += s.amplitude * std::sin(p);
                break;
            }
            }
        }
        // With the listed amplitudes the stations alone peak at no more than 0.505, WFM included,
        // so they fit below full scale 1.0.
        out[i] = Zelvaro::complex<double>(re, im);
    }
}

QString TestBand::listing() const
{
    QString text;
    QTextStream t(&text);
    const QString rateText = QString::number(sampleRate, 'f', 0);
    // Empty at the default rate, so the suggested commands carry --rate only where it is needed to
    // get the same band.
    const QString rateOption = sampleRate == kDefaultRate ? QString() : " --rate " + rateText;
    // kNoiseSigma applies to re and im separately; the factor sqrt(2) combines their power.
    t << "Built-in test band: " << rateText << " Hz, noise floor "
      << QString::number(20.0 * std::log10(kNoiseSigma * std::sqrt(2.0)), 'f', 1)
      << " dBFS per sample (complex Gaussian)\n";
    for (const TestStation& s : list) {
        const double db = 20.0 * std::log10(s.amplitude);
        t << "  " << s.name.leftJustified(4) << QString("%1 Hz").arg(s.offset, 8, 'f', 0)
          << QString("  %1 dBFS  ").arg(db, 6, 'f', 1) << s.description << "\n"
          << "       " << rateOption.mid(1) << (rateOption.isEmpty() ? "" : " ")
          << "--mode " << s.mode << " --frequency " << s.offset;
        // The WFM edges of 90000 Hz would be refused by parseOptions, which stops at 24000, so no
        // --filter is suggested.
        if (s.family != TestStation::Wfm)
            t << " --filter " << s.filterLow << "," << s.filterHigh;
        t << "\n";
    }
    if (sampleRate < kWfmMinRate)
        t << "  (no WFM station at this rate: it needs --rate " << QString::number(kWfmMinRate, 'f', 0)
          << " or more)\n";
    t.flush();
    return text;
}
