#include "blocks/resampler.h"

#include "blocks/fastfir.h"
#include "blocks/fastmath.h"
#include "blocks/log.h"
#include "blocks/window.h"
#include "ipp.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int Mirror = PolyphaseKernel::TapsPerPhase - 1;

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
// then the copy of the ring's first entries past its end.
void storeBlock(PolyphaseKernel& k)
{
    float* h = k.history.get();
    const int w0 = k.writeIndex;
    const int first = std::min(k.inCount, k.size - w0);
    std::memcpy(h + w0, k.input, sizeof(float) * size_t(first));
    if (first < k.inCount)
        std::memcpy(h, k.input + first, sizeof(float) * size_t(k.inCount - first));
    std::memcpy(h + k.size, h, sizeof(float) * Mirror);
    k.writeIndex = (w0 + k.inCount) & k.mask;
}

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

} // namespace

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
        int idx = (w0 + int(n) - Mirror) & mask;
        pairs(hRe + idx, hIm + idx, u);
        products(bank + p * 2 * TapsPerPhase, u, a);
        const int64_t nA = n;
        next();
        const bool two = n < inCount;
        if (two) {
            if (n != nA) {  // when upsampling both outputs often end on the same input
                idx = (w0 + int(n) - Mirror) & mask;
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
        const int idx = (w0 + int(n) - Mirror) & mask;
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

bool Resampler64f::setRates(double in, double out)
{
    inRate = in;
    outRate = out;
    kernelI.reset();
    kernelQ.reset();

    // Rates in tenths of a hertz, reduced by the common factors 2..10. A rate whose tenths do
    // not fit an int builds no kernel (process then refuses every block).
    if (convertible(in) && convertible(out)) {
        int M = int(in * 10.0);
        int L = int(out * 10.0);
        if (M != 0 && L != 0) {
            for (int k = commonFactor(M, L); k != 0; k = commonFactor(M, L)) {
                M /= k;
                L /= k;
            }
        }
        kernelI = createKernel(L, M);
        kernelQ = createKernel(L, M);
    }

    if (qFuzzyCompare(in, out))
        mode = 0;
    else
        mode = (out > in) ? 2 : 1;

    if (mode != 0 && rateInRange(in) && rateInRange(out)) {
        const double higher = std::max(in, out);
        antiAliasFir->setTaps(higher < 80000.0 ? 1000u : higher < 160000.0 ? 2000u : 4000u);
        const double rate = (mode == 1) ? out : in;
        const double edge = (mode == 1) ? out * 0.5 - 700.0 : in * 0.5;
        antiAliasFir->setBand(float(int(-edge) / rate), float(int(edge) / rate));
    }
    antiAliasFir->clear();

    for (PolyphaseKernel* k : {kernelI.get(), kernelQ.get()})
        if (k)
            std::fill(k->history.get(), k->history.get() + k->size + Mirror, 0.0f);
    return true;
}

bool Resampler64f::acceptsBlock(int len) const
{
    if (len > MaxBlock || !rateInRange(inRate) || !rateInRange(outRate))
        return false;
    if (mode == 0)
        return true;
    if (!kernelI || !kernelQ || !kernelI->filter || !kernelQ->filter)
        return false;
    const int64_t L = kernelI->interpolation;
    const int64_t M = kernelI->decimation;
    if (L < 1 || M < 1)
        return false;
    const int64_t span = int64_t(len) * L - kernelI->phase;
    const int64_t outputs = span > 0 ? (span + M - 1) / M : 0;
    return outputs <= MaxBlock;
}

bool Resampler64f::process(Zelvaro::complex<double>* in, Zelvaro::complex<double>* out, int len,
                           int& outLen)
{
    if (!in || !out || len < 1 || !acceptsBlock(len)) {
        LOG_WARNING << "Incorrect input parameters!";
        return false;
    }
    if (mode == 0) {
        std::memcpy(out, in, sizeof(Zelvaro::complex<double>) * size_t(len));
        outLen = len;
        return true;
    }

    ippsConvert_64f32f(reinterpret_cast<const Ipp64f*>(in), reinterpret_cast<Ipp32f*>(inFloat.get()),
                       2 * len);
    ippsCplxToReal_32fc(reinterpret_cast<const Ipp32fc*>(inFloat.get()), inRe.get(), inIm.get(),
                        len);
    kernelI->input = inRe.get();
    kernelI->output = outRe.get();
    kernelI->inCount = len;
    kernelQ->input = inIm.get();
    kernelQ->output = outIm.get();
    kernelQ->inCount = len;
    PolyphaseKernel::run(*kernelI, *kernelQ);
    outLen = kernelI->outCount;
    if (outLen > 0) {
        ippsRealToCplx_32f(outRe.get(), outIm.get(), reinterpret_cast<Ipp32fc*>(outFloat.get()),
                           outLen);
        ippsConvert_32f64f(reinterpret_cast<const Ipp32f*>(outFloat.get()),
                           reinterpret_cast<Ipp64f*>(out), 2 * outLen);
    }
    return true;
}

void Resampler64f::clear()
{
    if (!kernelI || !kernelQ)
        return;
    antiAliasFir->clear();
    for (PolyphaseKernel* k : {kernelI.get(), kernelQ.get()})
        std::fill(k->history.get(), k->history.get() + k->size + Mirror, 0.0f);
}

std::unique_ptr<PolyphaseKernel> Resampler64f::createKernel(int L, int M)
{
    std::unique_ptr<PolyphaseKernel> kernel(new PolyphaseKernel);
    // Beyond MaxInterpolation 8L would overflow or need an unreasonable kernel: no taps, so the
    // design below is refused.
    kernel->taps = (L <= MaxInterpolation) ? PolyphaseKernel::TapsPerPhase * L : 0;
    kernel->interpolation = L;
    kernel->decimation = M;
    kernel->writeIndex = 0;
    kernel->phase = 0;
    kernel->size = int(nextPowerOfTwo(uint32_t(std::max(kernel->taps, 655360))));
    kernel->mask = kernel->size - 1;
    kernel->history.reset(new float[size_t(kernel->size) + Mirror]);

    kernel->filter = designFilter(0.4f, float(L), kernel->taps);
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
    return kernel;
}

std::unique_ptr<ResamplerFilter> Resampler64f::designFilter(float cutoff, float rate, int taps)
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
    window->set(9, taps);
    window->process(h, taps);
    return filter;
}
