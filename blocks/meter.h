// Level meter: energy of each block of complex<double> samples in dB, smoothed from block to
// block. Feeds the channel's S-meter.
//
// The block value is 20 log10(sqrt(E) + 1e-20) - 30 dB with E the energy of the whole block
// (not its mean power), so a steady signal reads 10 log10(len) dB higher in a block of len
// samples than in one of a single sample. Infinite and NaN values count as -140 dB. The
// smoothing is one-pole per block (weight 0.03, about 33 blocks to 1/e). No locks: the owner
// serialises calls.
#pragma once

#include "blocks/complex.h"

#include <memory>

class Meter64f
{
public:
    using Sample = Zelvaro::complex<double>;

    // Longest block process accepts, samples.
    static constexpr int maxLength = 16384;

    // Level -140 dB, weight 0.03, work space allocated.
    Meter64f();
    Meter64f(const Meter64f&) = delete;
    Meter64f& operator=(const Meter64f&) = delete;

    // Measures len samples of data (1 <= len <= maxLength) and updates the level. Null data or
    // a length outside that range is refused with a warning, as is a failing platform call;
    // the level stays.
    void process(Sample* data, int len);
    // Smoothed level, dB.
    double level() const;

private:
    int status;                      // last platform status, 0 = success
    double level_;                   // smoothed level, dB
    static constexpr double alpha = 0.03; // smoothing weight per block
    std::unique_ptr<double[]> buffer; // maxLength magnitudes, then their squares
};
