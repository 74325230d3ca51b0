#include "blocks/heterodyne.h"

#include "blocks/log.h"

Heterodyne64f::Heterodyne64f()
    : status(0), frequency(0.0), phase(0.0), tone(ippsMalloc_64fc(ToneSize))
{
}

Heterodyne64f::~Heterodyne64f() = default;

void Heterodyne64f::setFrequency(double f)
{
    double v = -f;
    if (v > 0.5)
        v = 0.5;
    if (!(v > -0.5))  // at or below -0.5, or NaN
        v = -0.5;
    if (v < 0.0)
        v = v + 1.0;
    // A negative v smaller than half an ulp of 1 rounds to 1.0, which the tone generator
    // refuses; the same tone is frequency 0.
    if (v >= 1.0)
        v = 0.0;
    frequency = v;
}

bool Heterodyne64f::process(Zelvaro::complex<double>* data, int len)
{
    if (!data || len < 1) {
        LOG_WARNING << " Incorrect input parameters";
        return false;
    }
    Ipp64fc* samples = reinterpret_cast<Ipp64fc*>(data);
    // A failure can only come from the first segment (null table or a bad frequency or phase):
    // every later segment starts from a phase the generator itself reduced into [0, 2 pi).
    for (int done = 0; done < len; done += ToneSize) {
        const int n = (len - done < ToneSize) ? len - done : ToneSize;
        status = ippsTone_64fc(tone.get(), n, 1.0, frequency, &phase, ippAlgHintAccurate);
        if (LOG_IPP_FAILURE(status, ""))
            return false;
        status = ippsMul_64fc_I(tone.get(), samples + done, n);
        if (LOG_IPP_FAILURE(status, ""))
            return false;
    }
    return true;
}
