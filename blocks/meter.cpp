/*
 * Reduces each block to one energy figure in a scratch buffer, magnitudes squared in place and
 * then summed, and blends it into the level only after every step has succeeded.
 */
#include "blocks/meter.h"

#include "platform/ipp.h"
#include "blocks/log.h"

#include <QtGlobal>

#include <cmath>

Meter64f::Meter64f()
    : status(0),
      level_(-140.0),
      buffer(new double[maxLength])
{
}

void Meter64f::process(Sample* data, int len)
{
    if (data == nullptr || len < 1 || len > maxLength) {
        LOG_WARNING << " Incorrect input parameters";
        return;
    }

    const Ipp64fc* src = reinterpret_cast<const Ipp64fc*>(data);
    status = ippsMagnitude_64fc(src, buffer.get(), len);
    if (LOG_IPP_FAILURE(status, ""))
        return;
    status = ippsSqr_64f_I(buffer.get(), len);
    if (LOG_IPP_FAILURE(status, ""))
        return;
    double energy = 0.0;
    status = ippsSum_64f(buffer.get(), len, &energy);
    if (LOG_IPP_FAILURE(status, ""))
        return;

    // The 1e-20 keeps the logarithm finite for silence: zero energy gives -400 - 30 = -430 dB,
    // which passes the check below.
    double v = 20.0 * std::log10(std::sqrt(energy) + 1e-20) - 30.0;
    if (qIsInf(v) || qIsNaN(v))
        v = -140.0;
    // From -140, a block at 0 dB moves the level to 0.97 * -140 = -135.8.
    level_ = (1.0 - alpha) * level_ + alpha * v;
}

double Meter64f::level() const
{
    return level_;
}
