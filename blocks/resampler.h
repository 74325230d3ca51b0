// Resampler64f: rational L/M sample-rate converter for complex blocks, run in single precision
// as two polyphase kernels (real and imaginary parts); PolyphaseKernel and ResamplerFilter are
// its parts.
#pragma once

#include "blocks/complex.h"

#include <cstdint>
#include <memory>

class FastFir32f;
class Window32f;

// Windowed-sinc low-pass coefficients of a kernel.
struct ResamplerFilter {
    std::unique_ptr<float[]> coefficients;  // length values
    int length = 0;                         // number of coefficients (the kernel's taps)
};

// One lane of the polyphase resampler: the 8L-tap filter on the input upsampled by L, taken at
// every M-th position of the upsampled grid, only those outputs computed (8 multiply-adds each).
class PolyphaseKernel
{
public:
    // Multiply-adds per output: taps / L.
    static constexpr int TapsPerPhase = 8;

    // Resamples the lane of re and the lane of im in one pass; the two kernels have the same
    // design and state. Each reads inCount samples from input and writes
    // outCount = ceil((inCount L - phase) / M) samples (0 when that is not positive) to output,
    // advancing phase, writeIndex and history. Every output is the float sum of its 8 products
    // taken from the newest input back, times L: the same value, to the bit, as running each
    // lane alone (the platform's velmorPolyphase_32f, SSE2 or AVX2 as velmorUsesAvx2 says). A
    // kernel without filter (refused design) or with L or M below 1 writes nothing.
    static void run(PolyphaseKernel& re, PolyphaseKernel& im);

    const float* input = nullptr;             // lane read by run, inCount samples; not owned
    float* output = nullptr;                  // lane written by run; not owned
    std::unique_ptr<float[]> history;         // ring of the latest inputs, size entries, then a
                                              // copy of its first 2 TapsPerPhase - 2 entries, so
                                              // every read of up to 15 inputs is contiguous
    std::unique_ptr<ResamplerFilter> filter;  // low-pass of taps coefficients; null if refused
    int size = 0;                             // ring length, power of two, >= taps
    int inCount = 0;                          // samples in input for the current run
    int taps = 0;                             // 8 L
    int writeIndex = 0;                       // next write position in history
    int interpolation = 0;                    // L
    int phase = 0;                            // next output's position on the upsampled grid,
                                              // relative to the next input, in [0, M)
    int decimation = 0;                       // M
    int outCount = 0;                         // outputs written by the last run
    int mask = 0;                             // size - 1
    // The filter regrouped by phase, each coefficient twice (one for each lane): phase p's
    // coefficients[p + (7 - i) L] at bank[16p + 2i] and bank[16p + 2i + 1], i = 0 .. 7, in the
    // order of history[s - 7 .. s] (oldest sample first).
    std::unique_ptr<float[]> bank;

    // Tables of the AVX2 loop for upsampling (M <= L) with a phase cycle of at most MaxCycle
    // outputs; null otherwise. Output t of the cycle (t = 0 .. cycle - 1) has phase t M mod L.
    static constexpr int MaxCycle = 16384;
    int cycle = 0;                            // L / gcd(L, M): outputs before the phases repeat
    int64_t cycleInverse = 0;                 // (M / gcd) ^ -1 mod cycle: phase p is that of
                                              // position (p / gcd) cycleInverse mod cycle
    // Coefficients by cycle position, 64 per position t: entry 8k + o is the coefficient of tap
    // k (k = 0 the newest input) of output (t + o) mod cycle.
    std::unique_ptr<float[]> sequence;
    // Nine entries per cycle position t: entry o is the input of output t + o counted from the
    // input of output t (o = 0 .. 8, so entry 8 is the input advance over 8 outputs).
    std::unique_ptr<int32_t[]> steps;
};

// Converts complex<double> blocks from inRate to outRate by L/M, with L/M the ratio of the two
// rates in tenths of a hertz, reduced by the common factors 2 to 10 (so a common prime factor
// of 11 or more stays). The kernel low-pass cuts at 0.4 times the input rate in both directions
// and has a DC gain near 2.75 (+8.8 dB, the window's gain normalisation); it does not band-limit
// to the output rate. Rates equal within qFuzzyCompare are copied unchanged. No lock: one
// thread at a time, the owner serialises every call.
//
// Block limits (process refuses anything beyond them, with a warning per block): len <=
// MaxBlock inputs, at most MaxBlock outputs. Rate limits: both rates in [0.1 Hz, 2^31 / 10 Hz)
// and L at most MaxInterpolation; setRates says once when a pair breaks them, and process then
// refuses every block without a further line. The caller's out array must hold
// ceil(len L / M) samples (len in copy mode).
class Resampler64f
{
public:
    // What process does with a block: copy it (rates equal), or convert it down or up.
    enum Mode : int { Copy = 0, Down = 1, Up = 2 };

    // Capacity of the float lanes: inputs and outputs per process call.
    static constexpr int MaxBlock = 32768;
    // Largest reduced L whose kernels are built; beyond it setRates builds none. A kernel of L
    // phases costs 8L floats of coefficients, 16L of phase bank and a history of the next
    // power of two of at least 8L; with the design window's three 8L-float tables a resampler
    // holds about 88L floats: 704 MiB at this limit, 660 MiB for 2,399,999.9 Hz to 192 kHz
    // (L = 1,920,000). The arithmetic alone would allow L up to 2^27 (8L and the history size
    // fit an int). The limit takes every input rate to any output rate up to 209,715.2 Hz.
    static constexpr int MaxInterpolation = 1 << 21;

    // Copy mode, no kernels; 44100 and 48000 Hz stored but applied only by setRates.
    Resampler64f();
    ~Resampler64f();
    Resampler64f(const Resampler64f&) = delete;
    Resampler64f& operator=(const Resampler64f&) = delete;

    // Input and output rate in Hz. Rebuilds both kernels from scratch (histories zero, phase 0)
    // and sets the mode; re-designs (unless copying) and clears the anti-alias filter.
    // Allocates two histories of at least 1,048,576 floats and two 8L-tap filters (and, when
    // upsampling, tables of 73 values per cycle position): a configuration call, not a
    // per-block one. Always true; a pair beyond the rate limits is reported with one warning
    // line "Sample rates not supported, every block is refused:" in out.
    bool setRates(double in, double out);

    // The parts setRates builds for a pair of rates (kernels, their design window and the
    // anti-alias filter), made apart from the resampler so that an owner can build them before
    // taking its lock: prepare allocates and designs, install only swaps pointers.
    struct Design;
    // What setRates(in, out) would install, built from this resampler's current anti-alias
    // design without changing anything; allocates as setRates does. Call it on the thread that
    // configures the resampler (its state is only read, so process may run meanwhile).
    std::unique_ptr<Design> prepare(double in, double out) const;
    // Installs a design that prepare made on this resampler with no setRates or install since;
    // the result is that of setRates (its warning and its return value included). Allocates
    // and frees nothing: design then holds the replaced parts, for the caller to free after
    // unlocking.
    bool install(std::unique_ptr<Design>& design);
    // Resamples len samples from in to out (distinct arrays) and sets outLen to the number
    // written, ceil((len L - phase) / M). Null pointers, len < 1 or a block beyond the block
    // limits: warning "Incorrect input parameters!", false, outLen unchanged, nothing written.
    // Rates that setRates reported: false, outLen unchanged, nothing written, no line.
    // Allocates nothing.
    bool process(Zelvaro::complex<double>* in, Zelvaro::complex<double>* out, int len,
                 int& outLen);
    // Empties both histories and clears the anti-alias filter when the kernels exist; phase and
    // writeIndex stay, so the output grid continues from silence. Only the inputs that later
    // outputs can still read are zeroed (the TapsPerPhase - 1 before writeIndex, and their
    // mirror): every older entry is overwritten before it is read, so a clear under the
    // owner's lock costs microseconds, not a pass over megabytes.
    void clear();

private:
    friend class ResamplerProbe;  // white-box checks in the tests

    static std::unique_ptr<PolyphaseKernel> createKernel(int L, int M, Window32f& window);
    static std::unique_ptr<ResamplerFilter> designFilter(float cutoff, float rate, int taps,
                                                         Window32f& window);
    bool ratesUsable() const;           // rates in range and, unless copying, kernels designed
    bool swapIn(Design& design);        // install's swaps; returns ratesUsable()
    bool acceptsBlock(int len) const;   // len and its output count within MaxBlock (usable rates)

    Mode mode;                                       // by the two rates
    double inRate;                                   // Hz
    double outRate;                                  // Hz
    std::unique_ptr<PolyphaseKernel> kernelI;        // real parts
    std::unique_ptr<PolyphaseKernel> kernelQ;        // imaginary parts
    std::unique_ptr<Window32f> window;               // kernel window, used by designFilter
    std::unique_ptr<FastFir32f> antiAliasFir;        // designed and cleared, never run
    std::unique_ptr<float[]> inRe;                   // MaxBlock input real parts
    std::unique_ptr<float[]> inIm;                   // MaxBlock input imaginary parts
    std::unique_ptr<float[]> outRe;                  // MaxBlock outputs of kernelI
    std::unique_ptr<float[]> outIm;                  // MaxBlock outputs of kernelQ
    // MaxBlock each, zero: process narrows and splits the input into inRe and inIm in one pass
    // (and joins and widens outRe and outIm into out), so these stages stay unused.
    std::unique_ptr<Zelvaro::complex<float>[]> inFloat;
    std::unique_ptr<Zelvaro::complex<float>[]> outFloat;
};

struct Resampler64f::Design {
    Design();
    ~Design();
    double inRate = 0.0;
    double outRate = 0.0;
    Mode mode = Copy;
    std::unique_ptr<PolyphaseKernel> kernelI;
    std::unique_ptr<PolyphaseKernel> kernelQ;
    std::unique_ptr<Window32f> window;
    std::unique_ptr<FastFir32f> antiAliasFir;
};
