// In-place complex FFTs of a power-of-two length, forward or inverse, with the 1/N
// normalisation chosen per call. FFT32f serves the spectrum analyser, FFT64f the fast FIR filter.
// Both are faces of one body, FftBody<T>. Plain classes: no locks, one owner, one thread at a
// time; different objects may transform on different threads at once.
#pragma once

#include "blocks/complex.h"
#include "blocks/ipptypes.h"

// The platform transform is always set up unscaled; the body divides by N itself with one
// vector multiplication over the 2N real components. where: the calling class's signature,
// for its diagnostics.
template <typename T>
class FftBody
{
public:
    FftBody(const FftBody&) = delete;
    FftBody& operator=(const FftBody&) = delete;
    int size() const { return fftSize; }

protected:
    FftBody() = default;
    ~FftBody() = default;
    bool setSize(int n, const char* where);
    bool process(Zelvaro::complex<T>* data, int len, bool forward, bool scale, const char* where);

private:
    int status = 0;                             // status of the last platform call, 0 = success
    int fftSize = 0;                            // transform length N, 0 = none set up
    typename IppTypes<T>::FFTSpec* spec = nullptr; // transform description, inside specMemory
    IppBuffer<Ipp8u> specMemory;                // storage of spec
    IppBuffer<Ipp8u> workBuffer;                // work buffer handed to every transform
};

// Direction (Type): Forward X[k] = sum x[n] e^(-j2pi kn/N); any other value is inverse
// (e^(+j2pi kn/N)). Scaling (Mode): the direction divided by N; Unscaled, or any other value,
// divides neither.
//
// setSize(n): a transform of n points, n a power of two >= 2, rebuilt even for the current n.
// A bad n is refused (" Incorrect FFT size!", false) and the old transform stays usable; a
// platform failure leaves none (size() 0), false. No transform until then; size() is N or 0.
// process: len samples in place, len == size(). False, block untouched, for a null block or
// len < 1 (" Incorrect input parameters") or another length (" Incorrect input buffer
// length"). Allocates nothing.
class FFT32f : public FftBody<float>
{
public:
    enum Type : int { Forward = 0, Inverse = 1 };
    enum Mode : int { ScaleForward = 0, ScaleInverse = 1, Unscaled = 2 };
    bool setSize(int n);
    bool process(Zelvaro::complex<float>* data, int len, Type type, Mode mode);
};

class FFT64f : public FftBody<double>
{
public:
    enum Type : int { Forward = 0, Inverse = 1 };
    enum Mode : int { ScaleForward = 0, ScaleInverse = 1, Unscaled = 2 };
    bool setSize(int n);
    bool process(Zelvaro::complex<double>* data, int len, Type type, Mode mode);
};
