// Receive AGC with look-ahead, in place on complex<double> audio at the channel's audio rate.
//
// With the AGC on, every sample passes a delay line of delayLength - 1 samples. The gain follows
// the peak of the sample entering the line and the one leaving it, so it falls before a loud
// sample reaches the output. A falling signal lets the gain rise, with the decay weight, only
// after the hang time plus the look-ahead. With the AGC off the block is scaled by a manual gain
// smoothed with a 50 ms time constant and not delayed; the line keeps its content meanwhile.
//
// No messages, no platform calls, no locks: the owner serialises every call.
#pragma once

#include "blocks/complex.h"

#include <cstdint>
#include <vector>

class LookaheadAgc64f
{
public:
    using Sample = Zelvaro::complex<double>;

    // Enabled, 48000 Hz, attack 1 ms, decay 400 ms, hang 400 ms, gain bounds -20..0 dB, manual
    // gain 0 dB; a line of 1024 zeros, readIndex 0, writeIndex 959.
    LookaheadAgc64f();

    // Recomputes the coefficients, delayLength and the delay line (all slots zeroed); the
    // indices and the hang counter run on, so an enabled AGC then outputs delayLength - 1 zeros.
    void update();

    // Gain-controls n samples of x in place. Any n, x valid for n samples.
    void process(Sample* x, uint32_t n);

    // Audio rate in Hz, stored as given (the caller keeps rate x attack x 0.02 >= 0.5, that is
    // at least 250 Hz); gain and manual level back to 1, update, look-ahead restarted.
    void setSampleRate(double hz);
    // Attack in ms, clamped to [0.1, 5]; update, then the look-ahead restarts (gain kept).
    void setAttack(double ms);
    // Decay in ms, clamped to [10, 3000]; update (the samples in flight are zeroed).
    void setDecay(double ms);
    // Hang time in ms, clamped to [10, 3000]; update (the samples in flight are zeroed).
    void setHang(uint32_t ms);
    // Upper gain bound in dB, clamped to [minGainDb + 1, 120].
    void setMaxGain(double db);
    // Lower gain bound in dB, clamped to [-60, maxGainDb - 1].
    void setMinGain(double db);
    // Gain in dB while the AGC is off, clamped to [-60, 120].
    void setManualGain(double db);
    // AGC on (true) or manual gain (false); only selects the branch of process.
    void setEnabled(bool on);
    // Zeroes every slot of the delay line; indices unchanged.
    void clearDelay();

private:
    friend struct LookaheadAgc64fProbe; // read access for the unit tests

    bool enabled;           // AGC on, or manual gain
    double sampleRate;      // Hz
    double attackMs;        // ms, [0.1, 5]
    double decayMs;         // ms, [10, 3000]
    double maxGainDb;       // dB, [minGainDb + 1, 120]
    double minGainDb;       // dB, [-60, maxGainDb - 1]
    double manualGainDb;    // dB, [-60, 120]
    static constexpr double targetDb = 0.0; // dB, peak level aimed at
    uint32_t hangMs;        // ms, [10, 3000]
    uint32_t delayLength;   // samples, attack x rate x 0.02 rounded, at most 2^20; the output lags by one less
    double attackCoef;      // one-pole weight of a falling gain
    double attackRest;      // 1 - attackCoef
    double decayCoef;       // one-pole weight of a rising gain
    double decayRest;       // 1 - decayCoef
    double hangSec;         // s, hangMs x 0.001
    double minGain;         // linear bounds and gains, 10^(0.05 x dB)
    double maxGain;
    double manualGain;
    double target;
    double gain;            // current AGC gain, linear
    double manualLevel;     // smoothed manual gain, linear
    double manualCoef;      // weight of the 50 ms manual-gain smoothing
    double manualRest;      // 1 - manualCoef
    uint32_t mask;          // delay.size() - 1
    uint32_t readIndex;     // next slot read, always masked
    uint32_t writeIndex;    // next slot written, masked at use
    uint32_t hangCounter;   // samples below target since the last attack step
    std::vector<Sample> delay; // look-ahead line, a power of two of slots (at least one)
};
