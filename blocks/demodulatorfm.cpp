#include "blocks/demodulatorfm.h"

#include "blocks/dcblocker.h"
#include "blocks/fastfir.h"
#include "blocks/fastmath.h"
#include "blocks/log.h"

#include <QtGlobal>

#include <cmath>

namespace {

constexpr double kHalfPi = kPi64 / 2;
// Wide-band de-emphasis time constant, seconds.
constexpr double kDeemphasisTime = 5e-5;
// Wide-band post filter: length, window kind (Hamming) and half-width in Hz.
constexpr unsigned int kWfmTaps = 700;
constexpr int kWfmWindow = 5;
constexpr double kWfmBandwidth = 15000.0;

bool validRate(double rate)
{
    return std::isfinite(rate) && rate > 0.0;
}

// fmod(p, 2 pi), bit for bit, without the library call in the usual cases: fmod returns p
// itself when |p| < 2 pi, and |p| - 2 pi with the sign of p when 2 pi <= |p| < 4 pi (that
// subtraction is exact).
inline double wrapPhase(double p)
{
    if (p < kTwoPi64 && p > -kTwoPi64)
        return p;
    if (p >= kTwoPi64 && p < 2.0 * kTwoPi64)
        return p - kTwoPi64;
    if (p <= -kTwoPi64 && p > -2.0 * kTwoPi64)
        return -((-p) - kTwoPi64);
    return std::fmod(p, kTwoPi64);
}

} // namespace

DemodulatorNFM64f::DemodulatorNFM64f()
    : sampleRate(44100.0),
      bandwidth(100.0),
      taps(12),
      phase(0.0),
      alpha((kTwoPi64 / 44100.0) * 3000.0),
      beta(alpha * alpha * 0.25),
      frequency(0.0),
      frequencyMin(-1000.0),
      frequencyMax(1000.0),
      average(0.0),
      gain(((44100.0 * 0.45) / kPi64) / 10000.0)
{
    dcBlocker.setSampleRate(sampleRate);
    postFilter.setTaps(unsigned(taps));
    postFilter.setBand(-bandwidth / sampleRate, bandwidth / sampleRate);
}

DemodulatorNFM64f::~DemodulatorNFM64f() = default;

void DemodulatorNFM64f::discriminate(Zelvaro::complex<double>* x, uint32_t n)
{
    if (!x)
        return;
    double ph = phase;
    double fr = frequency;
    double avg = average;
    const double a = alpha;
    const double b = beta;
    const double g = gain;
    const double fMin = frequencyMin;
    const double fMax = frequencyMax;
    for (uint32_t i = 0; i < n; ++i) {
        const double c = std::cos(ph);
        const double s = std::sin(ph);
        const double re = x[i].re;
        const double im = x[i].im;
        // The sample turned by -phase. A negative in-phase value counts as a tiny positive
        // one, which keeps the phase error within about +-pi/2.
        double inPhase = c * re + s * im;
        const double quadrature = c * im - s * re;
        if (inPhase < 1e-12)
            inPhase = 1e-12;
        const double e = double(fastAtan2(float(quadrature), float(inPhase)));
        fr = e * b + fr;
        if (fr < fMin)
            fr = fMin;
        if (fr > fMax)
            fr = fMax;
        ph = wrapPhase((e * a + fr) + ph);
        avg = avg * 0.99 + fr * 0.01;
        double v = (fr - avg) * g;
        if (v > 1.0)
            v = 1.0;
        else if (v < -1.0)
            v = -1.0;
        x[i].re = v;
        x[i].im = v;
    }
    phase = ph;
    frequency = fr;
    average = avg;
}

bool DemodulatorNFM64f::process(Zelvaro::complex<double>* x, int len)
{
    if (!x || len < 1) {
        LOG_WARNING << " Incorrect input parameters";
        return false;
    }
    discriminate(x, uint32_t(len));
    if (!postFilter.process(x, len)) {
        LOG_WARNING << "Post filter failed!";
        return false;
    }
    dcBlocker.process(x, len);
    return true;
}

void DemodulatorNFM64f::setSampleRate(double rate)
{
    if (!validRate(rate)) {
        LOG_WARNING << " Incorrect input parameters";
        return;
    }
    if (qFuzzyCompare(rate, sampleRate))
        return;
    sampleRate = rate;
    alpha = (kTwoPi64 / rate) * 3000.0;
    beta = alpha * alpha * 0.25;
    gain = ((rate * 0.45) / kPi64) / 10000.0;
    dcBlocker.setSampleRate(rate);
    postFilter.setBand(-bandwidth / rate, bandwidth / rate);
}

void DemodulatorNFM64f::reset()
{
    phase = 0.0;
    average = 0.0;
    // The loop frequency runs on across restarts; one that a non-finite input has turned
    // into NaN would never recover (the clamps do not catch it), so it restarts at rest.
    if (!std::isfinite(frequency))
        frequency = 0.0;
    postFilter.clear();
    dcBlocker.reset();
}

DemodulatorWFM64f::DemodulatorWFM64f()
    : sampleRate(192000.0),
      previous(0.0, 0.0),
      deemphasisState(0.0, 0.0),
      deemphasisCoef(1.0 - std::exp(-1.0 / (192000.0 * kDeemphasisTime)))
{
    postFilter.setTaps(kWfmTaps);
    postFilter.setWindow(kWfmWindow);
    postFilter.setBand(-kWfmBandwidth / sampleRate, kWfmBandwidth / sampleRate);
}

DemodulatorWFM64f::~DemodulatorWFM64f() = default;

bool DemodulatorWFM64f::process(Zelvaro::complex<double>* x, int len)
{
    if (!x || len < 1) {
        LOG_WARNING << " Incorrect input parameters";
        return false;
    }
    double pRe = previous.re;
    double pIm = previous.im;
    for (int i = 0; i < len; ++i) {
        const double re = x[i].re;
        const double im = x[i].im;
        // The sample times the conjugate of the one before: its angle is the phase step.
        double dRe = re * pRe - im * pIm;
        double dIm = re * pIm + im * pRe;
        // Scaled to unit length so the single-precision arctangent sees neither tiny nor huge
        // arguments.
        const float m = float(dIm * dIm + dRe * dRe);
        const double y = double(fastInvSqrt(m));
        if (y > 0.0) {
            dRe = dRe * y;
            dIm = dIm * y;
        }
        const float ang = fastAtan2(float(dIm), float(dRe));
        pRe = re;
        pIm = -im;
        const double v = double(ang) / kHalfPi;
        x[i].re = v;
        x[i].im = v;
    }
    previous = Zelvaro::complex<double>(pRe, pIm);
    deemphasis(x, len);
    // The post filter logs its own failures; the demodulated block stands either way.
    postFilter.process(x, len);
    return true;
}

void DemodulatorWFM64f::deemphasis(Zelvaro::complex<double>* x, int n)
{
    if (!x || n < 1)
        return;
    const double a = deemphasisCoef;
    double yRe = deemphasisState.re;
    double yIm = deemphasisState.im;
    for (int i = 0; i < n; ++i) {
        yRe = a * x[i].re + (1.0 - a) * yRe;
        yIm = a * x[i].im + (1.0 - a) * yIm;
        x[i].re = yRe;
        x[i].im = yIm;
    }
    deemphasisState = Zelvaro::complex<double>(yRe, yIm);
}

void DemodulatorWFM64f::setSampleRate(double rate)
{
    if (!validRate(rate)) {
        LOG_WARNING << " Incorrect input parameters";
        return;
    }
    if (qFuzzyCompare(rate, sampleRate))
        return;
    sampleRate = rate;
    deemphasisCoef = 1.0 - std::exp(-1.0 / (rate * kDeemphasisTime));
    postFilter.setBand(-kWfmBandwidth / rate, kWfmBandwidth / rate);
}

void DemodulatorWFM64f::reset()
{
    deemphasisState = Zelvaro::complex<double>(0.0, 0.0);
    postFilter.clear();
    previous = Zelvaro::complex<double>(0.0, 0.0);
}
