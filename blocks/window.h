// Window tables: one window kind evaluated at one length, divided by the kind's gain
// amplitude, and applied to blocks in place. Window64f windows the kernels of FastFir64f;
// Window32f serves the spectrum analyser, FastFir32f and the resampler's kernel design. Both
// are faces of one body, WindowTable<T>.
//
// Plain classes with one owner, never copied; no locks, one thread at a time. Tables are
// computed only when the kind or the length changes, never per block.
#pragma once

#include "blocks/complex.h"
#include "blocks/ipptypes.h"

// Window kinds (plain ints where the classes take them), with the gain in dB each table is
// divided by. Kinds 1 and 3 to 9 thus average about 1; any other value is stored and computes
// nothing. A table of length 1 holds the kind's centre value (Triangular: 0); a Gaussian of
// length 2 holds 1 then 0.
enum WindowType : int {
    Rectangular = 0,     // 1.0, not divided
    Sine = 1,            // -3.93
    Sinc = 2,            // -1.5
    Triangular = 3,      // -6
    Hann = 4,            // -6
    Hamming = 5,         // -5.37
    Blackman = 6,        // -7.54
    BlackmanHarris = 7,  // -8.91
    Nuttall = 8,         // -9
    BlackmanNuttall = 9, // -8.8
    FlatTop = 10,        // +1
    Gauss03 = 11,        // -14
    Gauss05 = 12,        // -9.48
    Gauss12 = 13         // -5.96
};

// length(): values in the table; 0, kind Rectangular and no buffers at first.
// setLength(n): nothing when n is the length; else new zeroed buffers for n values and the
//   table of the stored kind. n < 1 (or a failed allocation): no buffers, out-of-memory
//   exception.
// setType(type): nothing when stored; else stores it and recomputes the table in place (with
//   no table yet, it is kept for the next setLength or set).
// set(type, n): nothing when both are current; else both, as setLength and setType.
// process(x, n): x (both parts of complex x) times the table, in place, n == length(). False,
//   x untouched: null x or n < 1 ("Incorrect input parameters!"), another n ("Incorrect
//   input length!"). Allocates nothing.
// calc(table, n, type): table[0 .. n) of the kind at length n; null table: out-of-memory
//   exception before anything is written; an unknown kind writes nothing.
// dbToGain(dB): 10^(dB/20), evaluated in double and rounded to T.
template <typename T>
class WindowTable
{
public:
    WindowTable(const WindowTable&) = delete;
    WindowTable& operator=(const WindowTable&) = delete;

    int length() const { return windowLength; }
    void setLength(int n);
    void setType(int type);
    void set(int type, int n);
    static void calc(T* table, int n, int type);
    static T dbToGain(T dB);

protected:
    WindowTable() = default;
    ~WindowTable() = default;
    // where: the calling class's signature, for its diagnostics.
    bool process(Zelvaro::complex<T>* x, int n, const char* where);
    bool process(T* x, int n, const char* where);

private:
    friend struct WindowProbe; // test-only access to the table and the scratch buffers

    // False, with a diagnostic, for a block process must refuse.
    bool accepts(const void* x, int n, const char* where) const;
    // Three zeroed buffers of windowLength values, or none at all.
    void allocate();

    int windowLength = 0;            // values in each of the three buffers
    int type = Rectangular;          // window kind of the table
    IppBuffer<T> coefs;              // the table
    IppBuffer<T> reBuffer;           // scratch for real parts
    IppBuffer<T> imBuffer;           // scratch for imaginary parts
};

class Window32f : public WindowTable<float>
{
public:
    bool process(Zelvaro::complex<float>* x, int n);
    bool process(float* x, int n);
};

class Window64f : public WindowTable<double>
{
public:
    bool process(Zelvaro::complex<double>* x, int n);
};
