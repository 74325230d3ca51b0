/*
 * Removes the constant part of a complex stream by differencing neighbouring samples and feeding
 * back the previous output times a pole just below 1. The setters derive that pole from time
 * constant and rate, and the last input and output link one block to the next.
 */
#include "blocks/dcblocker.h"

#include "blocks/log.h"

#include <cmath>

namespace {

bool positiveFinite(double v)
{
    return std::isfinite(v) && v > 0.0;
}

} // namespace

DcBlocker64f::DcBlocker64f()
    : pole(0.0), timeConstant(1.0), sampleRate(48000.0)
{
    updatePole();
}

void DcBlocker64f::updatePole()
{
    // The 1000 turns ms into seconds: 1 ms at 48000 Hz gives exp(-1 / 48) = 0.9794.
    pole = std::exp(-1000.0 / (timeConstant * sampleRate));
}

void DcBlocker64f::process(Zelvaro::complex<double>* x, int n)
{
    if (!x || n < 1)
        return;
    const double r = pole;
    double x1re = lastInput.re, x1im = lastInput.im;
    double y1re = lastOutput.re, y1im = lastOutput.im;
    for (int i = 0; i < n; ++i) {
        // Copied first because x[i] is overwritten below, while the next step needs the unfiltered
        // value.
        const double inRe = x[i].re;
        const double inIm = x[i].im;
        y1re = (inRe - x1re) + r * y1re;
        y1im = (inIm - x1im) + r * y1im;
        x1re = inRe;
        x1im = inIm;
        x[i].re = y1re;
        x[i].im = y1im;
    }
    lastInput = Zelvaro::complex<double>(x1re, x1im);
    lastOutput = Zelvaro::complex<double>(y1re, y1im);
}

void DcBlocker64f::reset()
{
    lastInput = Zelvaro::complex<double>();
    lastOutput = Zelvaro::complex<double>();
}

void DcBlocker64f::setTimeConstant(float ms)
{
    if (!positiveFinite(ms)) {
        LOG_WARNING << " Incorrect input parameters";
        return;
    }
    timeConstant = double(ms);
    updatePole();
}

void DcBlocker64f::setSampleRate(double rate)
{
    if (!positiveFinite(rate)) {
        LOG_WARNING << " Incorrect input parameters";
        return;
    }
    sampleRate = rate;
    updatePole();
    reset();
}
