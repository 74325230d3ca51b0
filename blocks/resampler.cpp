#include "blocks/resampler.h"

#include "blocks/fastfir.h"
#include "blocks/fastmath.h"
#include "blocks/log.h"
#include "blocks/window.h"
#include "platform/kernels.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Entries past the ring's end that repeat its start: the AVX2 loop reads 15 inputs from one
// position, the newest of its first output back 7 and forward 7.
constexpr int Mirror = 2 * PolyphaseKernel::TapsPerPhase - 2;

// Rates that process accepts: at least 0.1 Hz, and ten times the rate below 2^31.
bool rateInRange(double rate)
{
    return rate >= 0.1 && rate * 10.0 < 2147483648.0;
}

// Whether rate * 10 truncates to a 32-bit int without overflow (false for NaN).
bool convertible(double rate)
{
    return rate * 10.0 > -2147483649.0 && rate * 10.0 < 2147483648.0;
}

// The smallest k in 2..10 dividing both, or 0.
int commonFactor(int a, int b)
{
    for (int k = 2; k <= 10; ++k)
        if (a % k == 0 && b % k == 0)
            return k;
    return 0;
}

// Storing a block into a lane's ring: the whole block first (it is far shorter than the ring),
// then the copy of the ring's first entries past its end. The block goes by the platform's
// streaming copy: the write position moves through the ring, so every offset between it and
// the lane occurs, and the C library's copy slows down many times at a few of them.
void storeBlock(PolyphaseKernel& k)
{
    float* h = k.history.get();
    const int w0 = k.writeIndex;
    const int first = std::min(k.inCount, k.size - w0);
    velmorCopy_32f(k.input, h + w0, first);
    if (first < k.inCount)
        velmorCopy_32f(k.input + first, h, k.inCount - first);
    std::memcpy(h + k.size, h, sizeof(float) * Mirror);
    k.writeIndex = (w0 + k.inCount) & k.mask;
}

int64_t greatestCommonDivisor(int64_t a, int64_t b)
{
    while (b != 0) {
        const int64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// a^-1 modulo m for a coprime to m (0 when m is 1).
int64_t inverseModulo(int64_t a, int64_t m)
{
    int64_t r0 = m, r1 = a % m, s0 = 0, s1 = 1;
    while (r1 != 0) {
        const int64_t q = r0 / r1;
        const int64_t r2 = r0 - q * r1, s2 = s0 - q * s1;
        r0 = r1;
        r1 = r2;
        s0 = s1;
        s1 = s2;
    }
    return m == 1 ? 0 : ((s0 % m) + m) % m;
}

} // namespace

void PolyphaseKernel::run(PolyphaseKernel& re, PolyphaseKernel& im)
{
    re.outCount = 0;
    im.outCount = 0;
    if (re.inCount < 1 || !re.bank || re.interpolation < 1 || re.decimation < 1)
        return;
    const int w0 = re.writeIndex;
    storeBlock(re);
    storeBlock(im);
    const VelmorPolyphase_32f lanes = {re.history.get(), im.history.get(), re.mask,
                                       re.interpolation, re.decimation, re.bank.get(),
                                       re.cycle, re.cycleInverse, re.sequence.get(),
                                       re.steps.get()};
    int phase = re.phase;
    int count = 0;
    velmorPolyphase_32f(&lanes, w0, re.inCount, &phase, re.output, im.output, &count);
    re.phase = im.phase = phase;
    re.outCount = im.outCount = count;
}

Resampler64f::Resampler64f()
    : mode(Copy),
      inRate(44100.0),
      outRate(48000.0),
      window(new Window32f),
      antiAliasFir(new FastFir32f),
      inRe(new float[MaxBlock]),
      inIm(new float[MaxBlock]),
      outRe(new float[MaxBlock]),
      outIm(new float[MaxBlock]),
      inFloat(new Zelvaro::complex<float>[MaxBlock]),
      outFloat(new Zelvaro::complex<float>[MaxBlock])
{
    antiAliasFir->setTaps(1500);
}

Resampler64f::~Resampler64f() = default;

Resampler64f::Design::Design() = default;
Resampler64f::Design::~Design() = default;

bool Resampler64f::setRates(double in, double out)
{
    std::unique_ptr<Design> design = prepare(in, out);
    return install(design);
}

std::unique_ptr<Resampler64f::Design> Resampler64f::prepare(double in, double out) const
{
    std::unique_ptr<Design> d(new Design);
    d->inRate = in;
    d->outRate = out;
    d->window.reset(new Window32f);

    // Rates in tenths of a hertz, reduced by the common factors 2..10. A rate whose tenths do
    // not fit an int, an L beyond MaxInterpolation or an M below 1 builds no kernel.
    if (convertible(in) && convertible(out)) {
        int M = int(in * 10.0);
        int L = int(out * 10.0);
        if (M != 0 && L != 0) {
            for (int k = commonFactor(M, L); k != 0; k = commonFactor(M, L)) {
                M /= k;
                L /= k;
            }
        }
        // None for an input rate below 0.1 Hz (M < 1: 0, negative, tiny), which process
        // refuses: against 48 kHz it would cost 122 MB that never run.
        if (L <= MaxInterpolation && M >= 1) {
            d->kernelI = createKernel(L, M, *d->window);
            d->kernelQ = createKernel(L, M, *d->window);
        }
    }

    if (qFuzzyCompare(in, out))
        d->mode = Copy;
    else
        d->mode = (out > in) ? Up : Down;

    // The anti-alias filter as the current one would become: its design so far, then that of
    // these rates.
    d->antiAliasFir.reset(new FastFir32f);
    d->antiAliasFir->setTaps(antiAliasFir->tapCount());
    d->antiAliasFir->setBand(antiAliasFir->bandLow(), antiAliasFir->bandHigh());
    if (d->mode != Copy && rateInRange(in) && rateInRange(out)) {
        const double higher = std::max(in, out);
        d->antiAliasFir->setTaps(higher < 80000.0 ? 1000u : higher < 160000.0 ? 2000u : 4000u);
        const double rate = (d->mode == Down) ? out : in;
        const double edge = (d->mode == Down) ? out * 0.5 - 700.0 : in * 0.5;
        d->antiAliasFir->setBand(float(int(-edge) / rate), float(int(edge) / rate));
    }
    d->antiAliasFir->clear();

    for (PolyphaseKernel* k : {d->kernelI.get(), d->kernelQ.get()})
        if (k)
            std::fill(k->history.get(), k->history.get() + k->size + Mirror, 0.0f);
    return d;
}

bool Resampler64f::install(std::unique_ptr<Design>& d)
{
    // Said here once: process then refuses every block without a line of its own.
    if (!swapIn(*d))
        LOG_WARNING << "Sample rates not supported, every block is refused:" << inRate << outRate;
    return true;
}

bool Resampler64f::swapIn(Design& d)
{
    inRate = d.inRate;
    outRate = d.outRate;
    mode = d.mode;
    kernelI.swap(d.kernelI);
    kernelQ.swap(d.kernelQ);
    window.swap(d.window);
    antiAliasFir.swap(d.antiAliasFir);
    return ratesUsable();
}

bool Resampler64f::ratesUsable() const
{
    if (!rateInRange(inRate) || !rateInRange(outRate))
        return false;
    if (mode == Copy)
        return true;
    return kernelI && kernelQ && kernelI->filter && kernelQ->filter &&
           kernelI->interpolation >= 1 && kernelI->decimation >= 1;
}

bool Resampler64f::acceptsBlock(int len) const
{
    if (len > MaxBlock)
        return false;
    if (mode == Copy)
        return true;
    const int64_t L = kernelI->interpolation;
    const int64_t M = kernelI->decimation;
    const int64_t span = int64_t(len) * L - kernelI->phase;
    const int64_t outputs = span > 0 ? (span + M - 1) / M : 0;
    return outputs <= MaxBlock;
}

bool Resampler64f::process(Zelvaro::complex<double>* in, Zelvaro::complex<double>* out, int len,
                           int& outLen)
{
    const bool usable = ratesUsable();
    if (!in || !out || len < 1 || (usable && !acceptsBlock(len))) {
        LOG_WARNING << "Incorrect input parameters!";
        return false;
    }
    if (!usable)
        return false; // setRates has reported these rates
    if (mode == Copy) {
        velmorCopy_64fc(reinterpret_cast<const Ipp64fc*>(in), reinterpret_cast<Ipp64fc*>(out), len);
        outLen = len;
        return true;
    }

    velmorConvertSplit_64fc32f(reinterpret_cast<const Ipp64fc*>(in), inRe.get(), inIm.get(), len);
    kernelI->input = inRe.get();
    kernelI->output = outRe.get();
    kernelI->inCount = len;
    kernelQ->input = inIm.get();
    kernelQ->output = outIm.get();
    kernelQ->inCount = len;
    PolyphaseKernel::run(*kernelI, *kernelQ);
    outLen = kernelI->outCount;
    if (outLen > 0)
        velmorConvertJoin_32f64fc(outRe.get(), outIm.get(), reinterpret_cast<Ipp64fc*>(out),
                                  outLen);
    return true;
}

void Resampler64f::clear()
{
    if (!kernelI || !kernelQ)
        return;
    antiAliasFir->clear();
    // An output reads the 8 inputs ending at its own, which is at or after the write position:
    // of the old inputs only the 7 before it; storeBlock writes the rest and the mirror first.
    for (PolyphaseKernel* k : {kernelI.get(), kernelQ.get()}) {
        float* h = k->history.get();
        for (int j = 1; j < PolyphaseKernel::TapsPerPhase; ++j)
            h[(k->writeIndex - j) & k->mask] = 0.0f;
        std::memcpy(h + k->size, h, sizeof(float) * Mirror);
    }
}

std::unique_ptr<PolyphaseKernel> Resampler64f::createKernel(int L, int M, Window32f& window)
{
    std::unique_ptr<PolyphaseKernel> kernel(new PolyphaseKernel);
    // setRates builds no kernel beyond MaxInterpolation, so 8L and the history size fit an int.
    kernel->taps = PolyphaseKernel::TapsPerPhase * L;
    kernel->interpolation = L;
    kernel->decimation = M;
    kernel->writeIndex = 0;
    kernel->phase = 0;
    kernel->size = int(nextPowerOfTwo(uint32_t(std::max(kernel->taps, 655360))));
    kernel->mask = kernel->size - 1;
    kernel->history.reset(new float[size_t(kernel->size) + Mirror]);

    kernel->filter = designFilter(0.4f, float(L), kernel->taps, window);
    if (!kernel->filter) {
        qWarning() << nullptr << __LINE__ << "Failure calculate filter coeff: "
                   << static_cast<const void*>(kernel->filter.get());
        return kernel;
    }

    // Regroup by phase, oldest sample first, each coefficient once per lane.
    const int perPhase = PolyphaseKernel::TapsPerPhase;
    const float* c = kernel->filter->coefficients.get();
    kernel->bank.reset(new float[2 * size_t(kernel->taps)]);
    for (int p = 0; p < L; ++p) {
        for (int i = 0; i < perPhase; ++i) {
            const float v = c[p + (perPhase - 1 - i) * L];
            kernel->bank[2 * (size_t(p) * perPhase + i)] = v;
            kernel->bank[2 * (size_t(p) * perPhase + i) + 1] = v;
        }
    }

    // Tables of the upsampling loop, by position in the cycle of phases (L >= 1 here).
    const int64_t g = (M >= 1 && M <= L) ? greatestCommonDivisor(L, M) : 0;
    const int64_t cycle = g > 0 ? L / g : 0;
    if (cycle >= 1 && cycle <= PolyphaseKernel::MaxCycle) {
        kernel->cycle = int(cycle);
        kernel->cycleInverse = inverseModulo(M / g, cycle);
        kernel->sequence.reset(new float[size_t(64 * cycle)]);
        kernel->steps.reset(new int32_t[size_t(9 * cycle)]);
        for (int64_t t = 0; t < cycle; ++t) {
            for (int o = 0; o < 8; ++o) {
                const int64_t phase = (((t + o) % cycle) * M) % L;
                for (int k = 0; k < perPhase; ++k)
                    kernel->sequence[size_t(64 * t + 8 * k + o)] = c[phase + k * int64_t(L)];
            }
        }
        for (int64_t t = 0; t < cycle; ++t) {
            const int64_t phase = (t * M) % L;
            for (int o = 0; o <= 8; ++o)
                kernel->steps[size_t(9 * t + o)] = int32_t((phase + o * int64_t(M)) / L);
        }
    }
    return kernel;
}

std::unique_ptr<ResamplerFilter> Resampler64f::designFilter(float cutoff, float rate, int taps,
                                                           Window32f& window)
{
    if (cutoff < 0.0f || double(cutoff) > (double(rate) - 0.03) * 0.5 || taps < 1)
        return nullptr;

    std::unique_ptr<ResamplerFilter> filter(new ResamplerFilter);
    filter->length = taps;
    filter->coefficients.reset(new float[size_t(taps)]);
    float* h = filter->coefficients.get();
    const float fn = cutoff / rate;
    const float centre = float((taps - 1) * 0.5);
    for (int i = 0; i < taps; ++i) {
        const float x = float(i);
        if (x == centre) {
            h[i] = 2.0f * fn;
        } else {
            const double d = double(x - centre);
            h[i] = float(std::sin(kTwoPi64 * d * double(fn)) / (kPi64 * d));
        }
    }
    window.set(BlackmanNuttall, taps);
    window.process(h, taps);
    return filter;
}
