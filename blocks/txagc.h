// Settings and state of the transmit AGC: gain bounds, attack, decay and hang times with their
// one-pole weights, a delay line and two work arrays. Nothing passes samples through it; the
// channel configures it at construction and clears its line on a transmit reset.
//
// Setters ignore a value fuzzily equal (qFuzzyCompare) to the stored one. The rate stays at
// 44100 Hz. No messages, no locks: the owner serialises every call.
#pragma once

#include "blocks/complex.h"

#include <cstdint>
#include <memory>

class TxAgc64f
{
public:
    using Sample = Zelvaro::complex<double>;

    // Work arrays of workLength samples, used by no operation.
    static constexpr int workLength = 16384;

    // Gain 1, 44100 Hz, bounds -20..0 dB, attack 2 ms, decay 400 ms, hang 400 ms, threshold
    // -120 dB; a line of 1764 zeros with writeIndex 1763 and readIndex 0.
    TxAgc64f();
    TxAgc64f(const TxAgc64f&) = delete;
    TxAgc64f& operator=(const TxAgc64f&) = delete;

    // delayLength = attack x rate x 0.02 rounded, the attack weight, a new zeroed line and the
    // indices restarted (writeIndex = delayLength - 1, readIndex = 0).
    void updateAttack();
    // The decay weight, from the decay time stretched by 1.5.
    void updateDecay();
    // hangSec = hangMs / 1000.
    void updateHang();

    // Attack in ms; then updateAttack. A line that would come out negative (or NaN) gets no
    // slots, one beyond 2^20 samples gets 2^20.
    void setAttack(double ms);
    // Decay in ms; then updateDecay.
    void setDecay(double ms);
    // Hang time in ms; then updateHang.
    void setHang(double ms);
    // Upper gain bound in dB and its linear value 10^(dB / 20).
    void setMaxGain(double db);
    // Zeroes the line and restarts the indices; gain and weights stay.
    void clear();
    // gain = 1.
    void resetGain();

private:
    friend struct TxAgc64fProbe; // read access for the unit tests

    double gain;              // current gain, linear
    double sampleRate;        // Hz, 44100
    double maxGainDb;         // dB
    double minGainDb;         // dB, -20
    static constexpr double gainDb = 0.0; // dB; read by nothing
    double attackMs;          // ms
    double decayMs;           // ms
    double hangMs;            // ms
    static constexpr double thresholdDb = -120.0; // dB
    static constexpr double threshold = 0.0; // linear, never derived; read by nothing
    int writeIndex;           // next write slot of delay
    int readIndex;            // next read slot of delay
    std::unique_ptr<Sample[]> delay; // delayLength zeroed slots (none when delayLength is 0)
    int delayLength;          // samples
    std::unique_ptr<Sample[]> workA; // workLength samples
    std::unique_ptr<Sample[]> workB; // workLength samples
    double maxGain;           // 10^(maxGainDb / 20)
    double minGain;           // 10^(minGainDb / 20)
    static constexpr double peak = 1.0; // read by nothing
    static constexpr double envelope = 1.0; // read by nothing
    static constexpr double level = 1.0; // read by nothing
    static constexpr double levelCoef = 0.005; // read by nothing
    static constexpr double levelRest = 0.995; // read by nothing
    double attackCoef;        // 1 - exp(-1000 / (attackMs x rate))
    double attackRest;        // 1 - attackCoef
    double decayCoef;         // 1 - exp(-1000 / (decayMs x 1.5 x rate))
    double decayRest;         // 1 - decayCoef
    double hangSec;           // s
    int32_t hangCounter;      // 0; read by nothing
};
