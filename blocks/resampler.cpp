#include "blocks/resampler.h"

#include "blocks/fastfir.h"
#include "blocks/fastmath.h"
#include "blocks/log.h"
#include "blocks/window.h"
#include "kernels.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMOR_RESAMPLER_AVX2 1
#endif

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

// The input block narrowed to float and split into its two lanes, and the lanes joined and
// widened back: the same values as converting every number on its own.
void narrow(const Zelvaro::complex<double>* in, float* re, float* im, int len)
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= len; i += 4) {
        const double* s = &in[i].re;
        const __m128 a = _mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(s)),
                                       _mm_cvtpd_ps(_mm_loadu_pd(s + 2)));  // r0 i0 r1 i1
        const __m128 b = _mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(s + 4)),
                                       _mm_cvtpd_ps(_mm_loadu_pd(s + 6)));  // r2 i2 r3 i3
        _mm_storeu_ps(re + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(im + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
#endif
    for (; i < len; ++i) {
        re[i] = float(in[i].re);
        im[i] = float(in[i].im);
    }
}

void widen(const float* re, const float* im, Zelvaro::complex<double>* out, int len)
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= len; i += 4) {
        const __m128 r = _mm_loadu_ps(re + i), m = _mm_loadu_ps(im + i);
        const __m128 lo = _mm_unpacklo_ps(r, m), hi = _mm_unpackhi_ps(r, m);
        double* d = &out[i].re;
        _mm_storeu_pd(d, _mm_cvtps_pd(lo));
        _mm_storeu_pd(d + 2, _mm_cvtps_pd(_mm_movehl_ps(lo, lo)));
        _mm_storeu_pd(d + 4, _mm_cvtps_pd(hi));
        _mm_storeu_pd(d + 6, _mm_cvtps_pd(_mm_movehl_ps(hi, hi)));
    }
#endif
    for (; i < len; ++i) {
        out[i].re = double(re[i]);
        out[i].im = double(im[i]);
    }
}

#if VELMOR_RESAMPLER_AVX2
// AVX2 only, no FMA: a fused multiply-add would round differently from the SSE2 loops.
__attribute__((target("avx2"))) void narrowAvx2(const Zelvaro::complex<double>* in, float* re,
                                                float* im, int len)
{
    int i = 0;
    for (; i + 8 <= len; i += 8) {
        const double* s = &in[i].re;
        const __m128 q0 = _mm256_cvtpd_ps(_mm256_loadu_pd(s));       // r0 i0 r1 i1
        const __m128 q1 = _mm256_cvtpd_ps(_mm256_loadu_pd(s + 4));   // r2 i2 r3 i3
        const __m128 q2 = _mm256_cvtpd_ps(_mm256_loadu_pd(s + 8));   // r4 i4 r5 i5
        const __m128 q3 = _mm256_cvtpd_ps(_mm256_loadu_pd(s + 12));  // r6 i6 r7 i7
        const __m256 a = _mm256_insertf128_ps(_mm256_castps128_ps256(q0), q2, 1);
        const __m256 b = _mm256_insertf128_ps(_mm256_castps128_ps256(q1), q3, 1);
        _mm256_storeu_ps(re + i, _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm256_storeu_ps(im + i, _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    narrow(in + i, re + i, im + i, len - i);
}

__attribute__((target("avx2"))) void widenAvx2(const float* re, const float* im,
                                               Zelvaro::complex<double>* out, int len)
{
    int i = 0;
    for (; i + 8 <= len; i += 8) {
        const __m256 r = _mm256_loadu_ps(re + i), m = _mm256_loadu_ps(im + i);
        const __m256 lo = _mm256_unpacklo_ps(r, m);  // r0 i0 r1 i1 | r4 i4 r5 i5
        const __m256 hi = _mm256_unpackhi_ps(r, m);  // r2 i2 r3 i3 | r6 i6 r7 i7
        double* d = &out[i].re;
        _mm256_storeu_pd(d, _mm256_cvtps_pd(_mm256_castps256_ps128(lo)));
        _mm256_storeu_pd(d + 4, _mm256_cvtps_pd(_mm256_castps256_ps128(hi)));
        _mm256_storeu_pd(d + 8, _mm256_cvtps_pd(_mm256_extractf128_ps(lo, 1)));
        _mm256_storeu_pd(d + 12, _mm256_cvtps_pd(_mm256_extractf128_ps(hi, 1)));
    }
    widen(re + i, im + i, out + i, len - i);
}

// Upsampling, eight outputs of both lanes at a time, while all eight end inside the block.
// Output o of a group ends on the input d[o] <= 7 after the first one's, so tap k of all
// eight is one load k back from the first output's newest input, permuted by d; each lane
// adds its 8 products from the newest tap back, as the other loops do. Starts at output
// count, input n, phase p and leaves them at the first output not computed.
__attribute__((target("avx2"))) void upsampleAvx2(const PolyphaseKernel& re,
                                                  const PolyphaseKernel& im, int w0,
                                                  int64_t& nInOut, int64_t& p, int& countInOut)
{
    constexpr int Taps = PolyphaseKernel::TapsPerPhase;
    const int64_t L = re.interpolation;
    const int64_t M = re.decimation;
    const int cycle = re.cycle;
    const int64_t g = L / cycle;
    const int eight = 8 % cycle;
    int t = int(((p / g) * re.cycleInverse) % cycle);
    int n = int(nInOut);
    int count = countInOut;
    const int inCount = re.inCount;
    const int mask = re.mask;
    const float* hRe = re.history.get();
    const float* hIm = im.history.get();
    const float* sequence = re.sequence.get();
    const int32_t* steps = re.steps.get();
    float* outRe = re.output;
    float* outIm = im.output;
    const __m256 gain = _mm256_set1_ps(float(re.interpolation));
    while (n + steps[9 * t + 7] < inCount) {
        const int32_t* st = steps + 9 * t;
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(st));
        const int base = ((w0 + n - 7) & mask) + 7;  // newest input of the first output
        const float* c = sequence + 64 * t;
        __m256 accRe = _mm256_setzero_ps(), accIm = _mm256_setzero_ps();
        for (int k = 0; k < Taps; ++k) {
            const __m256 ck = _mm256_loadu_ps(c + 8 * k);
            const __m256 xr = _mm256_permutevar8x32_ps(_mm256_loadu_ps(hRe + base - k), d);
            const __m256 xi = _mm256_permutevar8x32_ps(_mm256_loadu_ps(hIm + base - k), d);
            accRe = _mm256_add_ps(accRe, _mm256_mul_ps(ck, xr));
            accIm = _mm256_add_ps(accIm, _mm256_mul_ps(ck, xi));
        }
        _mm256_storeu_ps(outRe + count, _mm256_mul_ps(accRe, gain));
        _mm256_storeu_ps(outIm + count, _mm256_mul_ps(accIm, gain));
        count += 8;
        n += st[8];
        t += eight;
        if (t >= cycle)
            t -= cycle;
    }
    nInOut = n;
    countInOut = count;
    p = (int64_t(t) * M) % L;
}
#endif

#if defined(__SSE2__)
// One output's 8 inputs of both lanes as (re, im) pairs of two taps each, oldest first:
// u[j] = (re(2j), im(2j), re(2j+1), im(2j+1)).
inline void pairs(const float* re, const float* im, __m128 u[4])
{
    const __m128 re0 = _mm_loadu_ps(re), re1 = _mm_loadu_ps(re + 4);
    const __m128 im0 = _mm_loadu_ps(im), im1 = _mm_loadu_ps(im + 4);
    u[0] = _mm_unpacklo_ps(re0, im0);
    u[1] = _mm_unpackhi_ps(re0, im0);
    u[2] = _mm_unpacklo_ps(re1, im1);
    u[3] = _mm_unpackhi_ps(re1, im1);
}

// Their products with a phase's coefficients (each stored twice, once per lane).
inline void products(const float* c, const __m128 u[4], __m128 m[4])
{
    for (int j = 0; j < 4; ++j)
        m[j] = _mm_mul_ps(_mm_loadu_ps(c + 4 * j), u[j]);
}
#endif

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

#if VELMOR_RESAMPLER_AVX2
bool PolyphaseKernel::avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#else
bool PolyphaseKernel::avx2 = false;
#endif

void PolyphaseKernel::run(PolyphaseKernel& re, PolyphaseKernel& im)
{
    re.outCount = 0;
    im.outCount = 0;
    if (re.inCount < 1 || !re.bank || re.interpolation < 1 || re.decimation < 1)
        return;
    const int w0 = re.writeIndex;
    const int inCount = re.inCount;
    const int mask = re.mask;
    storeBlock(re);
    storeBlock(im);

    // Walk the surviving outputs: the output at input n (the newest sample of its sum) and
    // phase p, then the next one M grid steps on.
    const int64_t L = re.interpolation;
    const int64_t stepInputs = re.decimation / L;
    const int64_t stepPhase = re.decimation % L;
    int64_t n = re.phase / L;
    int64_t p = re.phase % L;
    const float gain = float(re.interpolation);
    const float* bank = re.bank.get();
    const float* hRe = re.history.get();
    const float* hIm = im.history.get();
    float* outRe = re.output;
    float* outIm = im.output;
    int count = 0;
#if VELMOR_RESAMPLER_AVX2
    if (avx2 && re.steps)
        upsampleAvx2(re, im, w0, n, p, count);
#endif
    auto next = [&] {
        p += stepPhase;
        n += stepInputs;
        if (p >= L) {
            p -= L;
            ++n;
        }
    };
#if defined(__SSE2__)
    // Two outputs at a time, lanes (re, im) of the first and (re, im) of the second: each lane
    // still adds its 8 products one by one from the newest tap back.
    const __m128 g = _mm_set1_ps(gain);
    while (n < inCount) {
        __m128 u[4], a[4], b[4];
        int idx = (w0 + int(n) - (TapsPerPhase - 1)) & mask;
        pairs(hRe + idx, hIm + idx, u);
        products(bank + p * 2 * TapsPerPhase, u, a);
        const int64_t nA = n;
        next();
        const bool two = n < inCount;
        if (two) {
            if (n != nA) {  // when upsampling both outputs often end on the same input
                idx = (w0 + int(n) - (TapsPerPhase - 1)) & mask;
                pairs(hRe + idx, hIm + idx, u);
            }
            products(bank + p * 2 * TapsPerPhase, u, b);
            next();
        } else {
            b[0] = b[1] = b[2] = b[3] = _mm_setzero_ps();
        }
        __m128 acc = _mm_setzero_ps();
        for (int j = 3; j >= 0; --j) {
            acc = _mm_add_ps(acc, _mm_movehl_ps(b[j], a[j]));  // tap 2j + 1
            acc = _mm_add_ps(acc, _mm_movelh_ps(a[j], b[j]));  // tap 2j
        }
        acc = _mm_mul_ps(acc, g);
        _mm_store_ss(outRe + count, acc);
        _mm_store_ss(outIm + count, _mm_shuffle_ps(acc, acc, 1));
        if (two) {
            _mm_store_ss(outRe + count + 1, _mm_shuffle_ps(acc, acc, 2));
            _mm_store_ss(outIm + count + 1, _mm_shuffle_ps(acc, acc, 3));
        }
        count += two ? 2 : 1;
    }
#else
    while (n < inCount) {
        const int idx = (w0 + int(n) - (TapsPerPhase - 1)) & mask;
        const float* c = bank + p * 2 * TapsPerPhase;
        float accRe = 0.0f, accIm = 0.0f;
        for (int i = TapsPerPhase - 1; i >= 0; --i) {
            accRe += c[2 * i] * hRe[idx + i];
            accIm += c[2 * i + 1] * hIm[idx + i];
        }
        outRe[count] = gain * accRe;
        outIm[count] = gain * accIm;
        ++count;
        next();
    }
#endif
    re.phase = im.phase = int((n - inCount) * L + p);
    re.outCount = im.outCount = count;
}

Resampler64f::Resampler64f()
    : mode(0),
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
    // Said here once: process then refuses every block without a line of its own.
    if (!swapIn(*design))
        LOG_WARNING << "Sample rates not supported, every block is refused:" << in << out;
    return true;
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
        d->mode = 0;
    else
        d->mode = (out > in) ? 2 : 1;

    // The anti-alias filter as the current one would become: its design so far, then that of
    // these rates.
    d->antiAliasFir.reset(new FastFir32f);
    d->antiAliasFir->setTaps(antiAliasFir->tapCount());
    d->antiAliasFir->setBand(antiAliasFir->bandLow(), antiAliasFir->bandHigh());
    if (d->mode != 0 && rateInRange(in) && rateInRange(out)) {
        const double higher = std::max(in, out);
        d->antiAliasFir->setTaps(higher < 80000.0 ? 1000u : higher < 160000.0 ? 2000u : 4000u);
        const double rate = (d->mode == 1) ? out : in;
        const double edge = (d->mode == 1) ? out * 0.5 - 700.0 : in * 0.5;
        d->antiAliasFir->setBand(float(int(-edge) / rate), float(int(edge) / rate));
    }
    d->antiAliasFir->clear();

    for (PolyphaseKernel* k : {d->kernelI.get(), d->kernelQ.get()})
        if (k)
            std::fill(k->history.get(), k->history.get() + k->size + Mirror, 0.0f);
    return d;
}

void Resampler64f::install(std::unique_ptr<Design>& d)
{
    if (!swapIn(*d))
        LOG_WARNING << "Sample rates not supported, every block is refused:" << inRate << outRate;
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
    if (mode == 0)
        return true;
    return kernelI && kernelQ && kernelI->filter && kernelQ->filter &&
           kernelI->interpolation >= 1 && kernelI->decimation >= 1;
}

bool Resampler64f::acceptsBlock(int len) const
{
    if (len > MaxBlock)
        return false;
    if (mode == 0)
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
    if (mode == 0) {
        velmorCopy_64fc(reinterpret_cast<const Ipp64fc*>(in), reinterpret_cast<Ipp64fc*>(out), len);
        outLen = len;
        return true;
    }

#if VELMOR_RESAMPLER_AVX2
    if (PolyphaseKernel::avx2)
        narrowAvx2(in, inRe.get(), inIm.get(), len);
    else
#endif
        narrow(in, inRe.get(), inIm.get(), len);
    kernelI->input = inRe.get();
    kernelI->output = outRe.get();
    kernelI->inCount = len;
    kernelQ->input = inIm.get();
    kernelQ->output = outIm.get();
    kernelQ->inCount = len;
    PolyphaseKernel::run(*kernelI, *kernelQ);
    outLen = kernelI->outCount;
#if VELMOR_RESAMPLER_AVX2
    if (PolyphaseKernel::avx2)
        widenAvx2(outRe.get(), outIm.get(), out, outLen);
    else
#endif
        widen(outRe.get(), outIm.get(), out, outLen);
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
            h[i] = float(std::sin(6.283185307179586 * d * double(fn)) / (3.141592653589793 * d));
        }
    }
    window.set(9, taps);
    window.process(h, taps);
    return filter;
}
