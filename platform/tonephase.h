// The phase arithmetic of the tone generators: exact cycle fractions, angles and a phase carried
// over many blocks without bias. Shared by ippsTone_64fc and the fused mixer.
#pragma once

#include <cmath>

namespace velmor {
namespace tone {

constexpr double kTwoPi = 6.283185307179586;        // 2 pi rounded down to a double
constexpr double kTwoPiLo = 2.4492935982947064e-16; // 2 pi - kTwoPi

// The fraction of f * n cycles as hi + lo: the product is split exactly (fma), so the
// fraction is accurate to the last bit of hi even where f * n is large.
struct Cycles {
    double hi; // in [0, 1)
    double lo; // rounding error of f * n, |lo| <= ulp(f * n) / 2
};

inline Cycles cyclesOf(double f, double n)
{
    const double p = f * n;
    const double e = std::fma(f, n, -p);
    return {p - std::floor(p), e};
}

// 2 pi times a cycle count, added to a phase: the angle to hand to sin and cos.
inline double angleOf(double phase, Cycles c)
{
    return phase + (kTwoPi * c.hi + (kTwoPi * c.lo + kTwoPiLo * c.hi));
}

// phase + 2 pi c reduced into [0, kTwoPi), carried as a double-double until the one final
// rounding, so a phase that runs on over many calls gathers no bias.
inline double advancePhase(double phase, Cycles c)
{
    const double a = kTwoPi * c.hi;
    const double aErr = std::fma(kTwoPi, c.hi, -a);
    const double hi = phase + a;
    const double hiErr = (phase - (hi - (hi - phase))) + (a - (hi - phase)); // exact sum error
    double lo = hiErr + aErr + kTwoPi * c.lo + kTwoPiLo * c.hi;
    double h = hi;
    if (h + lo >= kTwoPi) {
        h -= kTwoPi; // exact (Sterbenz): h lies in [kTwoPi / 2, 2 kTwoPi]
        lo -= kTwoPiLo;
    }
    double r = h + lo;
    if (r < 0.0)
        r = (h + kTwoPi) + (lo + kTwoPiLo);
    if (!(r >= 0.0 && r < kTwoPi))
        r = 0.0; // within a rounding step of 2 pi: the same angle
    return r;
}

} // namespace tone
} // namespace velmor
