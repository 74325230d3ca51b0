// Window tables: one window kind evaluated at one length, divided by the kind's gain
// amplitude, and applied to blocks in place. Window64f windows the kernels of FastFir64f;
// Window32f serves the spectrum analyser, FastFir32f and the resampler's kernel design.
//
// Kinds (WindowType, a plain int), with the gain in dB each table is divided by:
//   0 Rectangular (1.0, not divided)  1 Sine (-3.93)      2 Sinc (-1.5)     3 Triangular (-6)
//   4 Hann (-6)                       5 Hamming (-5.37)   6 Blackman (-7.54)
//   7 BlackmanHarris (-8.91)          8 Nuttall (-9)      9 BlackmanNuttall (-8.8)
//   10 FlatTop (+1)                   11 Gauss03 (-14)    12 Gauss05 (-9.48) 13 Gauss12 (-5.96)
// Kinds 1 and 3 to 9 thus average about 1. Any other kind is stored and computes nothing.
// A table of length 1 holds the kind's centre value (Triangular: 0); a Gaussian of length 2
// holds 1 then 0.
//
// Plain classes with one owner (held by unique pointer, never copied); no locks, one thread at
// a time. Tables are computed only when the kind or the length changes, never per block.
#pragma once

#include "blocks/complex.h"

class Window32f
{
public:
    // Length 0, kind Rectangular, no buffers; allocates nothing.
    Window32f();
    ~Window32f();
    Window32f(const Window32f&) = delete;
    Window32f& operator=(const Window32f&) = delete;

    // Number of values in the table.
    int length() const { return windowLength; }
    // Nothing when n is the current length. Otherwise reallocates the table and both scratch
    // buffers for n values (zeroed) and computes the table of the stored kind. n < 1 (or a
    // failed allocation) leaves no buffers and raises the out-of-memory exception.
    void setLength(int n);
    // Nothing when type is the stored kind; otherwise stores it and recomputes the table in the
    // existing buffers (without a table yet, only stores it for the next setLength or set).
    void setType(int type);
    // Nothing when both are current; otherwise stores both, reallocates when n differs (as
    // setLength) and recomputes the table.
    void set(int type, int n);
    // x[i].re and x[i].im times the table for i < n, in place; n must equal length(). False with
    // x untouched for null x or n < 1 ("Incorrect input parameters!") and for a length mismatch
    // ("Incorrect input length!"). Allocates nothing.
    bool process(Zelvaro::complex<float>* x, int n);
    // x[i] times the table for i < n, in place; same checks and messages.
    bool process(float* x, int n);
    // Fills table[0 .. n) with kind type at length n; a null table raises the out-of-memory
    // exception before anything is written; an unknown kind writes nothing.
    static void calc(float* table, int n, int type);
    // 10^(dB/20), evaluated in double and rounded to single.
    static float dbToGain(float dB);

protected:
    int windowLength;    // values in each of the three buffers
    int type;            // window kind of the table
    float* coefs;        // the table (owned)
    float* reBuffer;     // scratch for real parts (owned)
    float* imBuffer;     // scratch for imaginary parts (owned)

private:
    void release();
    void allocate();
};

class Window64f
{
public:
    // Length 0, kind Rectangular, no buffers; allocates nothing.
    Window64f();
    ~Window64f();
    Window64f(const Window64f&) = delete;
    Window64f& operator=(const Window64f&) = delete;

    // Number of values in the table.
    int length() const { return windowLength; }
    // Nothing when n is the current length. Otherwise reallocates the table and both scratch
    // buffers for n values (zeroed) and computes the table of the stored kind. n < 1 (or a
    // failed allocation) leaves no buffers and raises the out-of-memory exception.
    void setLength(int n);
    // Nothing when type is the stored kind; otherwise stores it and recomputes the table in the
    // existing buffers (without a table yet, only stores it for the next setLength or set).
    void setType(int type);
    // Nothing when both are current; otherwise stores both, reallocates when n differs (as
    // setLength) and recomputes the table.
    void set(int type, int n);
    // x[i].re and x[i].im times the table for i < n, in place; n must equal length(). False with
    // x untouched for null x or n < 1 ("Incorrect input parameters!") and for a length mismatch
    // ("Incorrect input length!"). Allocates nothing.
    bool process(Zelvaro::complex<double>* x, int n);
    // Fills table[0 .. n) with kind type at length n; a null table raises the out-of-memory
    // exception before anything is written; an unknown kind writes nothing.
    static void calc(double* table, int n, int type);
    // 10^(dB/20).
    static double dbToGain(double dB);

protected:
    int windowLength;    // values in each of the three buffers
    int type;            // window kind of the table
    double* coefs;       // the table (owned)
    double* reBuffer;    // scratch for real parts (owned)
    double* imBuffer;    // scratch for imaginary parts (owned)

private:
    void release();
    void allocate();
};
