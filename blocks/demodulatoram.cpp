/*
 * Recovers audio from amplitude-modulated complex samples in place, either from each sample's
 * magnitude or from its in-phase part against a phase-locked oscillator. Both detectors write the
 * same real value to re and im, then run the post filter and the DC blocker in that order over the
 * whole block. Filter tails, blocker state and loop state carry over between blocks, so a new
 * stream should start with a reset.
 */
#include "blocks/demodulatoram.h"

#include "blocks/dcblocker.h"
#include "blocks/fastfir.h"
#include "blocks/fastmath.h"
#include "blocks/log.h"
#include "platform/ipp.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace {

// 2 pi 30: the synchronous loop's proportional gain times the sample rate (a 30 Hz loop).
constexpr double kSamLoopGain = 188.49555921538757;

bool validRate(double rate)
{
    return std::isfinite(rate) && rate > 0.0;
}

} // namespace

DemodulatorAM64f::DemodulatorAM64f()
    : status(0),
      sampleRate(44100.0),
      cutoff(5000.0),
      taps(500),
      envelope(new double[kEnvelopeLength]())
{
    // The blocker starts out at 48000 Hz, so it has to be given this class's rate.
    dcBlocker.setSampleRate(sampleRate);
    postFilter.setTaps(unsigned(taps));
    postFilter.setBand(0.0, cutoff / sampleRate);
}

DemodulatorAM64f::~DemodulatorAM64f() = default;

bool DemodulatorAM64f::process(Zelvaro::complex<double>* x, int len)
{
    if (!x || len < 1) {
        LOG_WARNING << " Incorrect input parameters";
        return false;
    }
    // The envelope array bounds one conversion; longer blocks go through it a segment at a time.
    for (int done = 0; done < len;) {
        // A block of 40000 samples is converted as 16384, 16384 and 7232. The filters run after
        // the loop, so the split does not affect them.
        const int n = std::min(len - done, kEnvelopeLength);
        Ipp64fc* segment = reinterpret_cast<Ipp64fc*>(x + done);
        status = ippsMagnitude_64fc(segment, envelope.get(), n);
        if (LOG_IPP_FAILURE(status, ""))
            return false;
        // The envelope array serves as both real and imaginary source, giving (m, m).
        status = ippsRealToCplx_64f(envelope.get(), envelope.get(), segment, n);
        if (LOG_IPP_FAILURE(status, ""))
            return false;
        done += n;
    }
    if (!postFilter.process(x, len)) {
        LOG_WARNING << "Post filter failed!";
        return false;
    }
    dcBlocker.process(x, len);
    return true;
}

void DemodulatorAM64f::setSampleRate(double rate)
{
    if (!validRate(rate)) {
        LOG_WARNING << " Incorrect input parameters";
        return;
    }
    // qFuzzyCompare accepts a relative difference of about 1e-12. Returning here also leaves the
    // DC blocker's state uncleared.
    if (qFuzzyCompare(rate, sampleRate))
        return;
    sampleRate = rate;
    dcBlocker.setSampleRate(rate);
    // The band is a fraction of the rate, so the same cutoff needs a new design: 5000 Hz is 0.1134
    // at 44100 Hz but 0.1042 at 48000 Hz.
    postFilter.setBand(0.0, cutoff / rate);
}

void DemodulatorAM64f::setCutoff(double hz)
{
    if (qFuzzyCompare(hz, cutoff))
        return;
    cutoff = hz;
    postFilter.setBand(0.0, hz / sampleRate);
}

void DemodulatorAM64f::reset()
{
    postFilter.clear();
    dcBlocker.reset();
}

// The initialiser of beta reads alpha, which works because alpha is declared before beta in the
// class.
DemodulatorSAM64f::DemodulatorSAM64f()
    : sampleRate(44100.0),
      cutoff(5000.0),
      taps(500),
      phase(0.0),
      frequency(0.0),
      frequencyMin(-1000.0),
      frequencyMax(1000.0),
      alpha(kSamLoopGain / 44100.0),
      beta(alpha * alpha * 0.25)
{
    dcBlocker.setSampleRate(sampleRate);
    postFilter.setTaps(unsigned(taps));
    postFilter.setBand(0.0, cutoff / sampleRate);
}

DemodulatorSAM64f::~DemodulatorSAM64f() = default;

bool DemodulatorSAM64f::process(Zelvaro::complex<double>* x, int len)
{
    if (!x || len < 1) {
        LOG_WARNING << " Incorrect input parameters";
        return false;
    }
    double ph = phase;
    double fr = frequency;
    const double a = alpha;
    const double b = beta;
    const double fMin = frequencyMin;
    const double fMax = frequencyMax;
    for (int i = 0; i < len; ++i) {
        const double s = std::sin(ph);
        const double c = std::cos(ph);
        const double re = x[i].re;
        const double im = x[i].im;
        // The sample turned by +phase: the loop locks with the error near +-pi, I = -envelope.
        const double inPhase = c * re - s * im;
        const double quadrature = c * im + s * re;
        // The error is fed back with a positive sign, so an error near 0 is pushed away from 0.
        // Once it passes pi the arctangent jumps to about -pi and the push reverses, which holds
        // the loop there.
        const double e = double(fastAtan2(float(quadrature), float(inPhase)));
        fr = e * b + fr;
        if (fr > fMax)
            fr = fMax;
        else if (fr < fMin)
            fr = fMin;
        // The frequency just updated is used in the same step. At 44100 Hz alpha is 0.00427, so an
        // error of pi moves the phase by about 0.0134 rad on top of fr.
        ph = (e * a + fr) + ph;
        x[i].re = inPhase;
        x[i].im = inPhase;
    }
    // Whole turns do not change sine or cosine, and dropping them keeps the phase from growing and
    // losing precision over a long stream. The loop state is stored before the post filter runs,
    // so it has advanced even if that fails.
    phase = std::fmod(ph, kTwoPi64);
    frequency = fr;
    if (!postFilter.process(x, len)) {
        LOG_WARNING << "Post filter failed!";
        return false;
    }
    dcBlocker.process(x, len);
    return true;
}

void DemodulatorSAM64f::setSampleRate(double rate)
{
    if (!validRate(rate)) {
        LOG_WARNING << " Incorrect input parameters";
        return;
    }
    if (qFuzzyCompare(rate, sampleRate))
        return;
    sampleRate = rate;
    // The gains apply per sample, so they shrink as the rate rises to keep the loop at 30 Hz:
    // alpha is 0.00393 at 48000 Hz.
    alpha = kSamLoopGain / rate;
    beta = alpha * alpha * 0.25;
    dcBlocker.setSampleRate(rate);
    postFilter.setBand(0.0, cutoff / rate);
}

void DemodulatorSAM64f::setCutoff(double hz)
{
    if (qFuzzyCompare(hz, cutoff))
        return;
    cutoff = hz;
    postFilter.setBand(0.0, hz / sampleRate);
}

void DemodulatorSAM64f::reset()
{
    // A restart begins a new stream: a loop state left from an earlier one (another carrier,
    // possibly another rate) would only delay the lock.
    phase = 0.0;
    frequency = 0.0;
    postFilter.clear();
    dcBlocker.reset();
}
