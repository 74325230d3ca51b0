// In-place complex FFTs of a power-of-two length, forward or inverse, with the 1/N
// normalisation chosen per call. FFT32f serves the spectrum analyser, FFT64f the fast FIR filter.
//
// The platform transform is always set up unscaled; the wrapper divides by N itself with one
// vector multiplication over the 2N real components. Plain classes: no locks, one owner, one
// thread at a time; different objects may transform on different threads at once.
#pragma once

#include "blocks/complex.h"
#include "ipp.h"

class FFT32f
{
public:
    // Direction. Forward: X[k] = sum x[n] e^(-j2pi kn/N). Any value other than Forward is inverse
    // (e^(+j2pi kn/N)).
    enum Type : int { Forward = 0, Inverse = 1 };
    // Which direction is divided by N. Any other value leaves both directions unscaled.
    enum Mode : int { ScaleForward = 0, ScaleInverse = 1 };

    // No transform set up (size() is 0); makes no platform call.
    FFT32f();
    // Releases the transform's description and work buffer.
    ~FFT32f();
    FFT32f(const FFT32f&) = delete;
    FFT32f& operator=(const FFT32f&) = delete;

    // Sets up a transform of n points, n a power of two >= 2; rebuilds it even for the current
    // n. A bad n is refused (" Incorrect FFT size!", false) and the old transform stays usable;
    // a platform failure leaves no transform (size() 0) and returns false.
    bool setSize(int n);
    // Current transform length in points, 0 when none is set up.
    int size() const { return fftSize; }
    // Transforms len samples in place; len must equal size(). False, with the block untouched,
    // for a null block or len < 1 (" Incorrect input parameters") or a length mismatch
    // (" Incorrect input buffer length"). Allocates nothing.
    bool process(Zelvaro::complex<float>* data, int len, Type type, Mode mode);

protected:
    int status;                  // status of the last platform call, 0 = success
    int fftSize;                 // transform length N, 0 = none set up
    IppsFFTSpec_C_32fc* spec;    // transform description, lives inside specMemory
    Ipp8u* specMemory;           // storage of spec (owned)
    Ipp8u* initMemory;           // scratch while spec is built; null between operations
    Ipp8u* workBuffer;           // work buffer handed to every transform (owned)

private:
    void release();
};

class FFT64f
{
public:
    // Direction. Forward: X[k] = sum x[n] e^(-j2pi kn/N). Any value other than Forward is inverse
    // (e^(+j2pi kn/N)).
    enum Type : int { Forward = 0, Inverse = 1 };
    // Which direction is divided by N. Any other value leaves both directions unscaled.
    enum Mode : int { ScaleForward = 0, ScaleInverse = 1 };

    // No transform set up (size() is 0); makes no platform call.
    FFT64f();
    // Releases the transform's description and work buffer.
    ~FFT64f();
    FFT64f(const FFT64f&) = delete;
    FFT64f& operator=(const FFT64f&) = delete;

    // Sets up a transform of n points, n a power of two >= 2; rebuilds it even for the current
    // n. A bad n is refused (" Incorrect FFT size!", false) and the old transform stays usable;
    // a platform failure leaves no transform (size() 0) and returns false.
    bool setSize(int n);
    // Current transform length in points, 0 when none is set up.
    int size() const { return fftSize; }
    // Transforms len samples in place; len must equal size(). False, with the block untouched,
    // for a null block or len < 1 (" Incorrect input parameters") or a length mismatch
    // (" Incorrect input buffer length"). Allocates nothing.
    bool process(Zelvaro::complex<double>* data, int len, Type type, Mode mode);

protected:
    int status;                  // status of the last platform call, 0 = success
    int fftSize;                 // transform length N, 0 = none set up
    IppsFFTSpec_C_64fc* spec;    // transform description, lives inside specMemory
    Ipp8u* specMemory;           // storage of spec (owned)
    Ipp8u* initMemory;           // scratch while spec is built; null between operations
    Ipp8u* workBuffer;           // work buffer handed to every transform (owned)

private:
    void release();
};
