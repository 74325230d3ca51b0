// The built-in test band: one station of each family at a fixed offset and level over a
// Gaussian noise floor, as complex baseband IQ. Deterministic for a given rate and seed.
#pragma once

#include "blocks/complex.h"

#include <QString>

#include <cstdint>
#include <random>
#include <vector>

// One station of the band. Levels are linear amplitudes (full scale 1.0).
struct TestStation
{
    enum Family { Am, Ssb, Cw, Nfm, Wfm };

    Family family;
    QString name;         // "AM", "USB", "CW", "NFM", "WFM"
    double offset;        // carrier (SSB: suppressed carrier) offset from the centre, Hz
    double amplitude;     // AM, CW, NFM, WFM: carrier amplitude; SSB: amplitude of the main tone
    double audioHz;       // modulating tone, Hz (CW: none, 0)
    double depth;         // AM: modulation depth; FM: peak deviation in Hz; SSB: 0
    double secondAudioHz; // SSB: the weaker second tone, Hz (amplitude / 2); else 0
    QString mode;         // the --mode that demodulates it
    double filterLow;     // the --filter edges that fit it, Hz (WFM: the occupied band)
    double filterHigh;
    QString description;
};

class TestBand
{
public:
    // Offsets keep 40 kHz between the narrow stations, so at the 48 kHz audio rate none of
    // them lies in another's passband or aliases into it (relative offsets of 40 and 80 kHz
    // alias to 8 and 16 kHz). The wide FM station sits beyond them and needs a rate of at
    // least kWfmMinRate.
    static constexpr double kAmOffset = -60000.0;
    static constexpr double kSsbOffset = -20000.0;
    static constexpr double kCwOffset = 20000.0;
    static constexpr double kNfmOffset = 60000.0;
    static constexpr double kWfmOffset = 200000.0;
    static constexpr double kWfmMinRate = 600000.0;
    static constexpr double kDefaultRate = 192000.0;
    // Standard deviation of the noise floor per component (re and im).
    static constexpr double kNoiseSigma = 1e-4;

    // The stations present at rate (Hz).
    static std::vector<TestStation> stationsFor(double rate);

    explicit TestBand(double rate, uint32_t seed = 1);

    double rate() const { return sampleRate; }
    const std::vector<TestStation>& stations() const { return list; }
    // The first station of the family, or null when the band holds none.
    const TestStation* station(TestStation::Family family) const;

    // Writes the next count samples; successive calls continue the same signal.
    void generate(Zelvaro::complex<double>* out, int count);

    // The --list text: the rate, the noise floor and one line per station with its options.
    QString listing() const;

private:
    // Phase in cycles at sample n of a frequency f (Hz), reduced to [0, 1) without losing
    // precision over long runs.
    double cycles(double f, int64_t n) const;

    double sampleRate;
    std::vector<TestStation> list;
    int64_t position = 0;
    std::mt19937 gen;
    std::normal_distribution<double> noise;
};
