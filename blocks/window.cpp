#include "blocks/window.h"

#include "blocks/fastmath.h"
#include "blocks/log.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace {

// 2 pi k for k = 0 .. 4.
constexpr double kTwoPiK[5] = {0.0, kTwoPi64, 2 * kTwoPi64, 3 * kTwoPi64, 4 * kTwoPi64};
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
        return std::sin((k * kPi64) / d);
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

template <typename T>
void WindowTable<T>::allocate()
{
    coefs.reset(ipp::malloc<T>(windowLength));
    reBuffer.reset(ipp::malloc<T>(windowLength));
    imBuffer.reset(ipp::malloc<T>(windowLength));
    if (!coefs || !reBuffer || !imBuffer) {
        coefs.reset();
        reBuffer.reset();
        imBuffer.reset();
        return;
    }
    std::fill_n(coefs.get(), windowLength, T(0));
    std::fill_n(reBuffer.get(), windowLength, T(0));
    std::fill_n(imBuffer.get(), windowLength, T(0));
}

template <typename T>
void WindowTable<T>::setLength(int n)
{
    if (n == windowLength)
        return;
    windowLength = n;
    allocate();
    calc(coefs.get(), windowLength, type);
}

template <typename T>
void WindowTable<T>::setType(int t)
{
    if (t == type)
        return;
    type = t;
    // Without a table the kind is only stored; the next setLength or set computes it.
    if (coefs)
        calc(coefs.get(), windowLength, type);
}

template <typename T>
void WindowTable<T>::set(int t, int n)
{
    if (t == type && n == windowLength)
        return;
    const bool resize = n != windowLength;
    type = t;
    windowLength = n;
    if (resize)
        allocate();
    calc(coefs.get(), windowLength, type);
}

template <typename T>
bool WindowTable<T>::accepts(const void* x, int n, const char* where) const
{
    if (!x || n < 1) {
        LOG_WARNING_IN(where) << "Incorrect input parameters!";
        return false;
    }
    if (n != windowLength) {
        LOG_WARNING_IN(where) << "Incorrect input length!";
        return false;
    }
    return true;
}

// The buffers are the table's own and n is its length: these calls cannot fail.
template <typename T>
bool WindowTable<T>::process(Zelvaro::complex<T>* x, int n, const char* where)
{
    if (!accepts(x, n, where))
        return false;
    auto* block = reinterpret_cast<typename IppTypes<T>::Complex*>(x);
    ipp::split(block, reBuffer.get(), imBuffer.get(), n);
    ipp::mul(coefs.get(), reBuffer.get(), n);
    ipp::mul(coefs.get(), imBuffer.get(), n);
    ipp::join(reBuffer.get(), imBuffer.get(), block, n);
    return true;
}

template <typename T>
bool WindowTable<T>::process(T* x, int n, const char* where)
{
    if (!accepts(x, n, where))
        return false;
    ipp::mul(coefs.get(), x, n);
    return true;
}

template <typename T>
void WindowTable<T>::calc(T* table, int n, int t)
{
    if (!table)
        qBadAlloc();
    if (n < 1 || !isKnown(t))
        return;
    if (t == Rectangular) {
        ipp::set(T(1), table, n);
        return;
    }
    // The one place the precisions differ: the gain is rounded to T (for float tables, from a
    // float dB) before it divides, and Triangular runs in T; the other kinds divide in double.
    const T gain = dbToGain(T(kGainDb[t]));
    if (t == Triangular) {
        triangular<T>(table, n, gain);
        return;
    }
    const double g = gain;
    for (int i = 0; i < n; ++i)
        table[i] = T(value(t, i, n) / g);
}

template <typename T>
T WindowTable<T>::dbToGain(T dB)
{
    return T(std::pow(10.0, double(dB) / 20.0));
}

template class WindowTable<float>;
template class WindowTable<double>;

bool Window32f::process(Zelvaro::complex<float>* x, int n)
{
    return WindowTable::process(x, n, Q_FUNC_INFO);
}

bool Window32f::process(float* x, int n)
{
    return WindowTable::process(x, n, Q_FUNC_INFO);
}

bool Window64f::process(Zelvaro::complex<double>* x, int n)
{
    return WindowTable::process(x, n, Q_FUNC_INFO);
}
