#include "blocks/noiseblanker.h"

#include <cfloat>
#include <cmath>

NoiseBlanker64f::NoiseBlanker64f()
    : enabled(false), average(1.0), readIndex(2), writeIndex(0), blankCount(0),
      delay()
{
}

bool NoiseBlanker64f::process(Zelvaro::complex<double>* x, int n)
{
    if (!enabled || n < 1 || !x)
        return true;

    // Work on locals so the loop keeps the state in registers.
    double avg = average;
    int rd = readIndex;
    int wr = writeIndex;
    int count = blankCount;
    for (int i = 0; i < n; ++i) {
        const double m = std::hypot(x[i].re, x[i].im);
        delay[wr] = x[i];
        // The average includes this sample before the test. A non-finite magnitude is kept out
        // of it: one NaN or infinite sample would otherwise stop the blanker for good.
        const double next = 0.001 * m + 0.999 * avg;
        if (next <= DBL_MAX)
            avg = next;
        if (count == 0) {
            if (m > avg * threshold) {
                x[i] = Zelvaro::complex<double>();
                count = 6;
            } else {
                x[i] = delay[rd];
            }
        } else {
            x[i] = Zelvaro::complex<double>();
            --count;
        }
        wr = (wr - 1) & kDelayMask;
        rd = (rd - 1) & kDelayMask;
    }
    average = avg;
    readIndex = rd;
    writeIndex = wr;
    blankCount = count;
    return true;
}

void NoiseBlanker64f::setEnabled(bool on)
{
    if (on == enabled)
        return;
    enabled = on;
    reset();
}

void NoiseBlanker64f::reset()
{
    average = 1.0;
    readIndex = 2;
    writeIndex = 0;
    blankCount = 0;
    delay.fill(Zelvaro::complex<double>());
}
