// TransmitPath: the kernel of a channel's transmit side, from host audio at 48,000 Hz to
// modulated, clipped IQ at the transmit rate. A plain class: no locks, no threads; DspChannel
// serialises every call under its transmit lock.
#pragma once

#include "blocks/biquad.h"
#include "blocks/complex.h"
#include "blocks/dcblocker.h"
#include "blocks/fastfir.h"
#include "blocks/limiter.h"
#include "blocks/resampler.h"
#include "blocks/txagc.h"

#include <memory>
#include <vector>

class SmartBufferEvent;

class TransmitPath
{
public:
    using Sample = Zelvaro::complex<double>;

    // Rate of the host audio, Hz.
    static constexpr double AudioRate = 48000.0;
    // The two transmit rates, Hz.
    static constexpr double FullRate = 48000.0;
    static constexpr double ReducedRate = 39062.5;
    // Capacity of txWork, samples: the longest piece resampled and modulated at once.
    static constexpr int WorkSize = 16384;

    // Every block with its own defaults, txWork of WorkSize zeros, rate FullRate; then the
    // transmit filters, the held blocks and the resampler configured for it. audioRate: the
    // channel's audio rate, for the held biquad's design.
    explicit TransmitPath(double audioRate);
    TransmitPath(const TransmitPath&) = delete;
    TransmitPath& operator=(const TransmitPath&) = delete;

    // The transmit rate for an input rate r (Hz): FullRate when r truncated to an integer is a
    // multiple of 48,000 (zero included), otherwise ReducedRate. A NaN, an infinity or a value
    // outside int's range is not a multiple.
    static double rateFor(double inputRate);

    // Transmit rate in force, Hz.
    double sampleRate() const { return txSampleRate; }
    // Derives the transmit rate from the input rate, re-tunes the resampler, re-designs the four
    // filters and clears the transmit state (resetting buffer when it is not null).
    void updateRate(double inputRate, SmartBufferEvent* buffer);
    // The same with the resampler's design made beforehand, outside the caller's locks:
    // txResampler.prepare(AudioRate, rateFor(inputRate)). design then holds the old parts.
    void updateRate(double inputRate, SmartBufferEvent* buffer,
                    std::unique_ptr<Resampler64f::Design>& design);

    // Modulates count samples of audio by mode and writes them into buffer (when not null),
    // in pieces of at most WorkSize samples; nothing is lost for want of txWork's room. A null
    // audio pointer or a count below 1: the resampler's warning, nothing written.
    void transmit(Sample* audio, int count, int mode, SmartBufferEvent* buffer);
    // Resets buffer (when not null), then clears the filters, the held blocks and the resampler.
    void reset(SmartBufferEvent* buffer);
    // Pre-fill of buffer for a latency in ms, clamped to [50, 900]: ms x rate / 1000 samples,
    // truncated. Nothing without a buffer.
    void setLatency(int ms, SmartBufferEvent* buffer);

    // One piece of at most WorkSize samples: resample into txWork, modulate, gain, clip.
    // Returns the number of samples in txWork.
    int modulate(Sample* audio, int count, int mode);

    // Members, in the channel's order.
    double txSampleRate;              // FullRate or ReducedRate, Hz
    std::vector<Sample> txWork;       // the piece after resampling, modulated in place
    Biquad64f biquad;                 // held: designed and cleared, never run
    FastFir64f txFilterLsb;           // 500 taps, -2,700 .. -50 Hz
    FastFir64f txFilterUsb;           // 500 taps, 50 .. 2,700 Hz
    FastFir64f txFilterDsb;           // 500 taps, -2,700 .. 2,700 Hz
    TxAgc64f txAgc;                   // held: configured and cleared, never run
    ModulatorAM64f txFilterAm;        // 500 taps, -2,700 .. 2,700 Hz: the AM low-pass
    DcBlocker64f dcBlocker;           // held: 1 ms at the transmit rate, cleared, never run
    Resampler64f txResampler;         // 48,000 Hz to txSampleRate
    Clipper64f txClipper;             // held: enabled, never run
    PeakLimiter64f txLimiter;         // held: enabled at the transmit rate, never run

private:
    // The four filters' bands for the current rate.
    void designFilters();
};
