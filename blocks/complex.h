// The sample type of every block, buffer and interface.
#pragma once

namespace Zelvaro {

// A complex sample: in-phase then quadrature, nothing else, so arrays of it can be handed to
// the platform layer as Ipp32fc / Ipp64fc or as 2n reals. Default construction gives (0, 0),
// so arrays made with new[] and elements added by a resize are zero.
template <typename T>
class complex
{
public:
    T re;
    T im;

    constexpr complex() : re(0), im(0) {}
    constexpr complex(T r, T i) : re(r), im(i) {}
};

static_assert(sizeof(complex<float>) == 2 * sizeof(float), "complex<float> must be two floats");
static_assert(sizeof(complex<double>) == 2 * sizeof(double), "complex<double> must be two doubles");

} // namespace Zelvaro
