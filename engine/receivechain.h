// ReceiveChain: the kernel of a channel's receive side, from raw IQ at the input rate to
// levelled audio at the audio rate. A plain class: no locks, no threads, no messages of its own;
// DspChannel configures its blocks and runs one block at a time under the channel's mutex.
//
// One block: tune (mixer), then either the wide-FM road (meter, demodulator and resampler at
// the input rate) or resampling behind the anti-alias filter, the channel filter, the meter,
// the demodulator of the mode, the notch and the AGC; then the fixed gain, the volume ramp, the
// limiter and the clip. Every stage works in place on work (input rate) or output (audio rate).
#pragma once

#include "blocks/autonotch.h"
#include "blocks/complex.h"
#include "blocks/demodulatoram.h"
#include "blocks/demodulatorfm.h"
#include "blocks/fastfir.h"
#include "blocks/heterodyne.h"
#include "blocks/limiter.h"
#include "blocks/lookaheadagc.h"
#include "blocks/meter.h"
#include "blocks/resampler.h"

#include <vector>

class ReceiveChain
{
public:
    using Sample = Zelvaro::complex<double>;

    // Longest and shortest block, in input samples; work and output hold BlockSize samples.
    static constexpr int BlockSize = 16384;
    static constexpr int MinBlock = 50;
    // Fixed gains: every mode but wide FM, and wide FM.
    static constexpr double Gain = 0.7;
    static constexpr double WfmGain = 0.2;

    // Every block with its own defaults; work and output of BlockSize zero samples. The
    // channel's constructor then configures the blocks.
    ReceiveChain();
    ReceiveChain(const ReceiveChain&) = delete;
    ReceiveChain& operator=(const ReceiveChain&) = delete;

    // Largest block of input samples whose resampled output fits output, for rates src to dst
    // (Hz): BlockSize unless upsampling, then floor(BlockSize M / L) with L / M = dst / src in
    // tenths of a hertz, as the resamplers count (their output is at most ceil(len L / M)).
    // Rates the resamplers refuse give BlockSize: they then write nothing.
    static int inputLimit(double src, double dst);

    // Stage 1: shifts the n samples of work by the tuning mixer; false when the mixer fails.
    bool tune(int n);
    // Stages 2 and 3 of wide FM: meter and demodulator on work (n), then wfmResampler into
    // output. Returns the number of output samples.
    int demodulateWideFm(int n);
    // Stage 2 of the other modes: anti-alias filter on the higher-rate side of rxResampler, from
    // work (n) into output. Returns the number of output samples.
    int resample(int n, double src, double dst);
    // Stage 3 of the other modes: channel filter and meter on output (m), the demodulator of
    // mode, the notch (modes 0 to 4) and the AGC (all but mode 6).
    void select(int m, int mode);
    // Stage 4: fixed gain g, volume ramp toward volumeTarget, limiter and clip on output (m).
    void level(int m, double g);

    // Runs stages 2 to 4 for a block of n samples in work (already tuned) with the given mode
    // and rates; returns the number of audio samples in output.
    int run(int n, int mode, double src, double dst);

    // Blocks, in the channel's order; the channel configures them directly.
    Heterodyne64f mixer;            // tuning: moves frequency / src to 0 Hz
    Heterodyne64f cwMixer;          // CW: moves the carrier at 0 Hz up to the pitch
    FastFir64f channelFilter;       // 1400 taps, the channel's passband at the audio rate
    FastFir64f antiAliasFilter;     // 255 taps, on the higher-rate side of rxResampler
    LookaheadAgc64f agc;            // receive AGC, every mode but the two FM modes
    Resampler64f wfmResampler;      // wide FM: input rate to audio rate after demodulation
    Resampler64f rxResampler;       // every other mode: input rate to audio rate
    Meter64f meter;                 // S-meter level, dB
    DemodulatorAM64f demodAm;       // mode 0
    DemodulatorSAM64f demodSam;     // mode 1
    DemodulatorWFM64f demodWfm;     // mode 7, at the input rate
    DemodulatorNFM64f demodNfm;     // mode 6
    AutoNotch64f autoNotch;         // modes 0 to 4, when switched on
    std::vector<Sample> work;       // the block at the input rate, BlockSize samples
    std::vector<Sample> output;     // the block at the audio rate, BlockSize samples
    Clipper64f clipper;             // re and im to [-1, 1], NaN to -1
    PeakLimiter64f limiter;         // output limiter at the audio rate
    double volumeGain;              // applied linear volume, moved toward volumeTarget per sample
    double volumeTarget;            // linear volume set by the channel
};
