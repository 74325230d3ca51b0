#include "blocks/window.h"

#include "blocks/log.h"
#include "ipp.h"

#include <QtGlobal>

#include <cmath>

namespace {

enum Kind : int {
    Rectangular = 0,
    Sine = 1,
    Sinc = 2,
    Triangular = 3,
    Hann = 4,
    Hamming = 5,
    Blackman = 6,
    BlackmanHarris = 7,
    Nuttall = 8,
    BlackmanNuttall = 9,
    FlatTop = 10,
    Gauss03 = 11,
    Gauss05 = 12,
    Gauss12 = 13
};

const double kPi = 3.141592653589793;
// 2 pi k for k = 0 .. 4.
const double kTwoPiK[5] = {0.0, 6.283185307179586, 12.566370614359172, 18.84955592153876,
                           25.132741228718345};
// Gain of each kind in dB; its amplitude divides the table (Rectangular is never divided).
const double kGainDb[14] = {0.0,   -3.93, -1.5, -6.0, -6.0, -5.37, -7.54,
                            -8.91, -9.0,  -8.8, 1.0,  -14.0, -9.48, -5.96};

bool isKnown(int type)
{
    return type >= Rectangular && type <= Gauss12;
}

// The Gaussians: exp(-0.5 ((i - M) / (s M))^2), M = (n - 1) / 2 truncated. With M = 0 (lengths
// 1 and 2) the width is zero: the peak is 1 and every other point 0.
double gauss(double s, int i, int n)
{
    const int m = (n - 1) / 2;
    const double sigma = s * m;
    if (sigma == 0.0)
        return i == m ? 1.0 : 0.0;
    const double x = (i - m) / sigma;
    return std::exp(-0.5 * std::pow(x, 2.0));
}

// w(i) in double for every kind but Rectangular and Triangular, before the gain division.
// A single point (n = 1) is the window's centre: it is evaluated as the middle of three points.
double value(int type, int i, int n)
{
    int k = i;
    double d = n - 1;
    if (n == 1) {
        k = 1;
        d = 2.0;
    }
    const auto c = [k, d](int harmonic) { return std::cos((k * kTwoPiK[harmonic]) / d); };

    switch (type) {
    case Sine:
        return std::sin((k * kPi) / d);
    case Sinc: {
        const double x = (2 * k) / d - 1.0;
        return x == 0.0 ? 1.0 : std::sin(x) / x;
    }
    case Hann:
        return 0.5 - 0.5 * c(1);
    case Hamming:
        return 0.54 - 0.46 * c(1);
    case Blackman:
        return 0.42 - 0.5 * c(1) + 0.08 * c(2);
    case BlackmanHarris:
        return 0.35875 - 0.48829 * c(1) + 0.14128 * c(2) - 0.01168 * c(3);
    case Nuttall:
        return 0.355768 - 0.487396 * c(1) + 0.144232 * c(2) - 0.012604 * c(3);
    case BlackmanNuttall:
        return 0.3635819 - 0.4891775 * c(1) + 0.1365995 * c(2) - 0.0106411 * c(3);
    case FlatTop:
        return 1.0 - 1.93 * c(1) + 1.29 * c(2) - 0.388 * c(3) + 0.032 * c(4);
    case Gauss03:
        return gauss(0.3, i, n);
    case Gauss05:
        return gauss(0.5, i, n);
    case Gauss12:
        return gauss(1.2, i, n);
    default:
        return 0.0;
    }
}

// Triangular: rises by 1/h from 0 and is mirrored; for even n both middle points hold h/h.
// Step, running value and division in T, as the table is stored.
template <typename T>
void triangular(T* table, int n, T gain)
{
    const int h = n >> 1;
    const T step = h > 0 ? T(1.0 / h) : T(0);
    T a = 0;
    for (int i = 0; i <= h; ++i) {
        const T v = a / gain;
        table[i] = v;
        table[n - 1 - i] = v;
        a = a + step;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------

Window32f::Window32f()
    : windowLength(0), type(Rectangular), coefs(nullptr), reBuffer(nullptr), imBuffer(nullptr)
{
}

Window32f::~Window32f()
{
    release();
}

void Window32f::release()
{
    ippsFree(coefs);
    coefs = nullptr;
    ippsFree(reBuffer);
    reBuffer = nullptr;
    ippsFree(imBuffer);
    imBuffer = nullptr;
}

// Three zeroed buffers of windowLength values, or none at all.
void Window32f::allocate()
{
    coefs = ippsMalloc_32f(windowLength);
    reBuffer = ippsMalloc_32f(windowLength);
    imBuffer = ippsMalloc_32f(windowLength);
    if (!coefs || !reBuffer || !imBuffer) {
        release();
        return;
    }
    ippsZero_32f(coefs, windowLength);
    ippsZero_32f(reBuffer, windowLength);
    ippsZero_32f(imBuffer, windowLength);
}

void Window32f::setLength(int n)
{
    if (n == windowLength)
        return;
    release();
    windowLength = n;
    allocate();
    calc(coefs, windowLength, type);
}

void Window32f::setType(int t)
{
    if (t == type)
        return;
    type = t;
    // Without a table the kind is only stored; the next setLength or set computes it.
    if (coefs)
        calc(coefs, windowLength, type);
}

void Window32f::set(int t, int n)
{
    if (t == type && n == windowLength)
        return;
    const bool resize = n != windowLength;
    type = t;
    windowLength = n;
    if (resize) {
        release();
        allocate();
    }
    calc(coefs, windowLength, type);
}

bool Window32f::process(Zelvaro::complex<float>* x, int n)
{
    if (!x || n < 1) {
        LOG_WARNING << "Incorrect input parameters!";
        return false;
    }
    if (n != windowLength) {
        LOG_WARNING << "Incorrect input length!";
        return false;
    }
    ippsCplxToReal_32fc(reinterpret_cast<const Ipp32fc*>(x), reBuffer, imBuffer, n);
    ippsMul_32f_I(coefs, reBuffer, n);
    ippsMul_32f_I(coefs, imBuffer, n);
    ippsRealToCplx_32f(reBuffer, imBuffer, reinterpret_cast<Ipp32fc*>(x), n);
    return true;
}

bool Window32f::process(float* x, int n)
{
    if (!x || n < 1) {
        LOG_WARNING << "Incorrect input parameters!";
        return false;
    }
    if (n != windowLength) {
        LOG_WARNING << "Incorrect input length!";
        return false;
    }
    ippsMul_32f_I(coefs, x, n);
    return true;
}

void Window32f::calc(float* table, int n, int t)
{
    if (!table)
        qBadAlloc();
    if (n < 1 || !isKnown(t))
        return;
    if (t == Rectangular) {
        ippsSet_32f(1.0f, table, n);
        return;
    }
    const float gain = dbToGain(float(kGainDb[t]));
    if (t == Triangular) {
        triangular<float>(table, n, gain);
        return;
    }
    const double g = gain;
    for (int i = 0; i < n; ++i)
        table[i] = float(value(t, i, n) / g);
}

float Window32f::dbToGain(float dB)
{
    return float(std::pow(10.0, double(dB) / 20.0));
}

// ---------------------------------------------------------------------------------------------

Window64f::Window64f()
    : windowLength(0), type(Rectangular), coefs(nullptr), reBuffer(nullptr), imBuffer(nullptr)
{
}

Window64f::~Window64f()
{
    release();
}

void Window64f::release()
{
    ippsFree(coefs);
    coefs = nullptr;
    ippsFree(reBuffer);
    reBuffer = nullptr;
    ippsFree(imBuffer);
    imBuffer = nullptr;
}

// Three zeroed buffers of windowLength values, or none at all.
void Window64f::allocate()
{
    coefs = ippsMalloc_64f(windowLength);
    reBuffer = ippsMalloc_64f(windowLength);
    imBuffer = ippsMalloc_64f(windowLength);
    if (!coefs || !reBuffer || !imBuffer) {
        release();
        return;
    }
    ippsZero_64f(coefs, windowLength);
    ippsZero_64f(reBuffer, windowLength);
    ippsZero_64f(imBuffer, windowLength);
}

void Window64f::setLength(int n)
{
    if (n == windowLength)
        return;
    release();
    windowLength = n;
    allocate();
    calc(coefs, windowLength, type);
}

void Window64f::setType(int t)
{
    if (t == type)
        return;
    type = t;
    // Without a table the kind is only stored; the next setLength or set computes it.
    if (coefs)
        calc(coefs, windowLength, type);
}

void Window64f::set(int t, int n)
{
    if (t == type && n == windowLength)
        return;
    const bool resize = n != windowLength;
    type = t;
    windowLength = n;
    if (resize) {
        release();
        allocate();
    }
    calc(coefs, windowLength, type);
}

bool Window64f::process(Zelvaro::complex<double>* x, int n)
{
    if (!x || n < 1) {
        LOG_WARNING << "Incorrect input parameters!";
        return false;
    }
    if (n != windowLength) {
        LOG_WARNING << "Incorrect input length!";
        return false;
    }
    ippsCplxToReal_64fc(reinterpret_cast<const Ipp64fc*>(x), reBuffer, imBuffer, n);
    ippsMul_64f_I(coefs, reBuffer, n);
    ippsMul_64f_I(coefs, imBuffer, n);
    ippsRealToCplx_64f(reBuffer, imBuffer, reinterpret_cast<Ipp64fc*>(x), n);
    return true;
}

void Window64f::calc(double* table, int n, int t)
{
    if (!table)
        qBadAlloc();
    if (n < 1 || !isKnown(t))
        return;
    if (t == Rectangular) {
        ippsSet_64f(1.0, table, n);
        return;
    }
    const double gain = dbToGain(kGainDb[t]);
    if (t == Triangular) {
        triangular<double>(table, n, gain);
        return;
    }
    for (int i = 0; i < n; ++i)
        table[i] = value(t, i, n) / gain;
}

double Window64f::dbToGain(double dB)
{
    return std::pow(10.0, dB / 20.0);
}
