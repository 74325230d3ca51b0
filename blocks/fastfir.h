// Complex band-pass FIR filters by fast convolution.
//
// The kernel is a windowed sinc of `taps` coefficients for the band low .. high (normalised
// frequencies, fractions of the sample rate in [-0.5, 0.5]; the band need not be centred on 0).
// The design keeps its frequency response over fftSize = nextPowerOfTwo(taps + 255) bins,
// scaled so that its largest real or imaginary component is exactly 1. In the pass band the
// response is about -e^(-j2pi f (taps/2 - 1)): unit gain, sign inverted, delay taps/2 - 1
// samples; edges given in reverse order (low > high) select the same band with gain +1.
// A band of zero width (low = high) or of subnormal width, or taps = 0, gives an all-zero
// response: the filter then outputs zeros.
//
// FastFir64f filters blocks in place by overlap-add, a block of up to 256 samples as one chunk,
// a longer one in pieces as long as the transform holds their linear convolution; the tail
// carries over from piece to piece and call to call, so one filter serves one sample stream.
// For long blocks the design adds a second response of the same kernel over a longer transform
// (up to kLongLength points, where it costs less per sample): its pieces are longer, so a long
// block needs fewer transforms; the output is the same up to rounding.
// FastFir32f is the same design in single precision, without filtering: the two share one
// body, FastFirBody<T, Filter>, and only FastFir64f adds the stream (tail ring, pieces, second
// response). ModulatorAM64f is the AM modulator's low-pass. Plain classes: no locks, one owner
// serialises all calls.
#pragma once

#include "blocks/complex.h"
#include "blocks/fft.h"
#include "blocks/ipptypes.h"
#include "blocks/window.h"

#include <memory>
#include <type_traits>

// The design both precisions share: the stored values and their setters, the windowed-sinc
// kernel, its response over fftSize points scaled to a largest component of 1, and the tail
// clear. Filter is the class built on it (FastFir32f or FastFir64f): its calc redesigns, and
// the steps below take its signature (where) for their diagnostics.
template <typename T, typename Filter>
class FastFirBody
{
public:
    // Capacity of each buffer, in complex samples: bounds fftSize.
    static constexpr int kBufferLength = 32768;
    // Largest tap count whose transform fits the buffers (nextPowerOfTwo(32513 + 255) = 32768).
    static constexpr unsigned int kMaxTaps = kBufferLength - 255;

    FastFirBody(const FastFirBody&) = delete;
    FastFirBody& operator=(const FastFirBody&) = delete;

    // Window kind (WindowType, 0..13) of the kernel; redesigns when it changes.
    void setWindow(int type);
    // Band edges, normalised, each bounded to [-0.5, 0.5] (NaN gives -0.5); redesigns unless
    // both compare fuzzily equal (in T) to the stored edges.
    void setBand(T low, T high);
    // Empties the whole tail buffer; the design stays.
    void clear();

protected:
    using Complex = typename IppTypes<T>::Complex;
    using Buffer = IppBuffer<Complex>;
    using Fft = std::conditional_t<std::is_same<T, double>::value, FFT64f, FFT32f>;
    using Win = std::conditional_t<std::is_same<T, double>::value, Window64f, Window32f>;

    // 512 taps, band -0.1 .. 0.1, BlackmanNuttall, fftSize 1024; the window is set to 50 points
    // of that kind. Allocates the buffers uncleared (out-of-memory exception on failure).
    FastFirBody();
    ~FastFirBody();

    // Kernel length 0 .. kMaxTaps; redesigns when it changes. A count above kMaxTaps is
    // refused (" Incorrect input parameters") and nothing changes.
    void setTaps(unsigned int n, const char* where);

    // The steps of a design, in this order. designKernel refuses n above kMaxTaps (" Incorrect
    // input parameters", false: nothing changes); else it zeroes coefs and work as far as
    // `reach` (both are zero beyond it) or the transform of the stored tap count reaches, and
    // writes the n coefficients of the kernel for lo .. hi (rounded to T) into coefs.
    bool designKernel(double lo, double hi, unsigned int n, int reach, const char* where);
    // Windows the n coefficients in coefs (none for n = 0: a window has at least one point).
    void windowKernel(unsigned int n);
    // Transforms coefs over fftSize points, scaled forward, and returns the largest absolute
    // component of the response.
    T transformKernel(const char* where);
    // Scales the response by 1 / m to a largest component of 1, true; for an m that is not a
    // normal number (no usable gain) the response becomes all zero, false.
    bool normalise(T m, const char* where);

    int status;                       // status of the last checked platform call, 0 = success
    unsigned int taps;                // kernel length: coefficients and window length
    T low;                            // lower band edge, normalised
    T high;                           // upper band edge, normalised
    int windowType;                   // window kind of the kernel
    std::unique_ptr<Fft> fft;         // transform of fftSize points
    std::unique_ptr<Win> window;      // window table of the kernel
    int fftSize;                      // transform length, nextPowerOfTwo(taps + 255)
    Buffer coefs;                     // frequency response, first fftSize bins (kBufferLength)
    Buffer overlap;                   // convolution tail (kBufferLength)
    Buffer work;                      // scratch (kBufferLength)
};

class FastFir64f : public FastFirBody<double, FastFir64f>
{
public:
    // Longest block filtered by one transform pair whatever the design, in samples; the
    // shortest piece a longer block is cut into.
    static constexpr int kChunkLength = 256;
    // Longest transform of the second response, in points.
    static constexpr int kLongLength = 8192;

    // 512 taps, band -0.1 .. 0.1, window 9, fftSize 1024; the window is set to 50 points of kind
    // 9. Designs nothing: the response stays zero (and the transform unset) until calc or a
    // setter that changes a value. Allocates all buffers and zeroes them (out-of-memory
    // exception on failure).
    FastFir64f();
    ~FastFir64f();

    // Designs the kernel of `taps` coefficients for low .. high (normalised); every caller
    // passes the stored values. Stores nothing; fftSize follows the stored tap count. The tail
    // of the stream is kept, except that a shorter transform zeroes the tail beyond its length
    // (it would otherwise come back if the transform grew again). A count above kMaxTaps is
    // refused (" Incorrect input parameters") and the old design stays.
    void calc(double low, double high, unsigned int taps);
    // Kernel length in coefficients, 0 .. kMaxTaps; redesigns when it changes. A count above
    // kMaxTaps is refused (" Incorrect input parameters") and nothing changes.
    void setTaps(unsigned int taps);
    // setWindow(type), setBand(low, high): see FastFirBody.
    // Filters len samples in place, any len >= 1: up to kChunkLength samples by one transform
    // pair, a longer block in pieces of up to fftSize - taps + 1 samples (at least
    // kChunkLength), or of up to longFftSize - taps + 1 over the longer transform where that
    // costs less; they give the stream and tail of kChunkLength chunks up to rounding.
    // False for null data or len < 1 (" Incorrect input parameters", block untouched) and on a
    // platform failure (pieces before the failing one are already filtered). Allocates nothing.
    bool process(Zelvaro::complex<double>* data, int len);
    // Empties the tail (the stream restarts); the design stays.
    void clear();

protected:
    // Ring position of the tail's first sample in overlap[0 .. ringSize): moving it replaces
    // shifting the whole tail down after each piece.
    int overlapStart;
    // Longest piece of a block above kChunkLength filtered by one transform pair, in samples:
    // fftSize - kernel length + 1, at least kChunkLength (kChunkLength until the first design).
    int pieceLength;
    // The second response for long blocks: the same kernel and gain over longFftSize points
    // (0: none, then longFft is unset), its piece longPieceLength = longFftSize - taps + 1.
    std::unique_ptr<FFT64f> longFft;
    Buffer longCoefs;                 // kLongLength
    int longFftSize;
    int longPieceLength;
    // Length of the tail ring in overlap: the longer of the two transforms.
    int ringSize;

private:
    void unrollOverlap();
    // Puts fftSize to the stored tap count's transform and keeps the tail in step with it.
    void followTransform();
    // Filters one piece of 1 .. fftSize - kernel length + 1 samples (at least 1 .. kChunkLength)
    // in place and advances the tail; with useLong, 1 .. longPieceLength samples over the
    // longer transform.
    bool filterPiece(Zelvaro::complex<double>* data, int len, bool useLong);
    // Makes the second response from the windowed kernel in work (taps samples, zeros after)
    // with the first response's gain 1 / m, or leaves none where it would not pay.
    void designLong(unsigned int n, double m);
    // Whether a block's last r samples (r < longPieceLength) cost less as one long piece than
    // as pieces of pieceLength.
    bool longPays(int r) const;
};

class FastFir32f : public FastFirBody<float, FastFir32f>
{
public:
    // 512 taps, band -0.1 .. 0.1, window 9, fftSize 1024; the window is set to 50 points of kind
    // 9. Designs nothing. Allocates the buffers uncleared (out-of-memory exception on failure).
    FastFir32f() = default;

    // The design of FastFir64f::calc in single precision (edges rounded to float first).
    void calc(double low, double high, unsigned int taps);
    // Kernel length in coefficients, 0 .. kMaxTaps; redesigns when it changes. A count above
    // kMaxTaps is refused (" Incorrect input parameters") and nothing changes.
    void setTaps(unsigned int taps);
    // setWindow(type), setBand(low, high), clear(): see FastFirBody.
    // The stored design values: tap count and band edges (normalised).
    unsigned int tapCount() const { return taps; }
    float bandLow() const { return low; }
    float bandHigh() const { return high; }
};

// The AM modulator's low-pass: a FastFir64f of 500 taps for -0.05625 .. 0.05625 whose process
// first maps every component c to (c + 1) * 0.5, so a silent input gives the carrier.
class ModulatorAM64f : public FastFir64f
{
public:
    // FastFir64f's defaults, then 500 taps and the band above (this designs the kernel).
    ModulatorAM64f();
    // Maps x[i] to ((re + 1) / 2, (im + 1) / 2) and filters the n samples in place; the result
    // of FastFir64f::process. n below 1 or above INT_MAX / 2: warning " Incorrect input
    // parameters", false, block untouched.
    bool process(Zelvaro::complex<double>* x, int n);
};
