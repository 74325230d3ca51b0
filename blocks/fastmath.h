// Sizing rule and single-precision approximations shared by the blocks.
#pragma once

#include <cstdint>
#include <cstring>

// pi and 2 pi, the nearest doubles, and pi's nearest float: the one definition the blocks use.
constexpr double kPi64 = 3.141592653589793;
constexpr double kTwoPi64 = 2.0 * kPi64;
constexpr float kPi32 = float(kPi64);

// Smallest power of two not below v, in unsigned 32-bit arithmetic: 0 gives 0, a power of two
// gives itself, anything above 2^31 wraps to 0. Callers holding a signed value pass it unsigned.
inline uint32_t nextPowerOfTwo(uint32_t v)
{
    uint32_t x = v - 1u;
    x |= x >> 1;
    x |= x >> 2;
    x |= x >> 4;
    x |= x >> 8;
    x |= x >> 16;
    return x + 1u;
}

// Approximate atan2(y, x) in radians, largest error about 0.005 rad. x = 0 gives +-pi/2 by the
// sign of y (0 for y = 0, -pi/2 for a NaN y); like atan2 it jumps between +pi and -pi on the
// negative x axis.
inline float fastAtan2(float y, float x)
{
    const float halfPi = 1.5707963f; // one bit below float(pi / 2): the approximation's constant
    const float pi = kPi32;
    if (x == 0.0f) {
        if (y > 0.0f)
            return halfPi;
        if (y == 0.0f)
            return 0.0f;
        return -halfPi;
    }
    const float z = y / x;
    float a;
    if (1.0f > (z < 0.0f ? -z : z)) {
        a = z / ((z * 0.28f) * z + 1.0f);
        if (x < 0.0f)
            a = (y < 0.0f) ? a - pi : a + pi;
        return a;
    }
    a = halfPi - z / (z * z + 0.28f);
    if (y < 0.0f)
        a = a - pi;
    return a;
}

// Approximate 1/sqrt(m): bit-pattern estimate and one Newton step, relative error below 0.2 %
// for positive normal m.
inline float fastInvSqrt(float m)
{
    int32_t i;
    std::memcpy(&i, &m, sizeof i);
    const int32_t i0 = 0x5f375a86 - (i >> 1);
    float y0;
    std::memcpy(&y0, &i0, sizeof y0);
    return (1.5f - ((m * 0.5f) * y0) * y0) * y0;
}
