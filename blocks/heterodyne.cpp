#include "blocks/heterodyne.h"

#include "blocks/log.h"

Heterodyne64f::Heterodyne64f()
    : status(0), frequency(0.0), phase(0.0)
{
    velmorToneTable(&table, frequency);
}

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
    velmorToneTable(&table, frequency); // v lies in [0, 1): cannot fail
}

bool Heterodyne64f::process(Zelvaro::complex<double>* data, int len)
{
    if (!data || len < 1) {
        LOG_WARNING << " Incorrect input parameters";
        return false;
    }
    status = velmorMulTone_64fc_I(&table, reinterpret_cast<Ipp64fc*>(data), len, &phase);
    return !LOG_IPP_FAILURE(status, "");
}
