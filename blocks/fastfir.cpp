#include "blocks/fastfir.h"

#include "blocks/fastmath.h"
#include "blocks/log.h"
#include "platform/ipp_dispatch.h"

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// pi and 2 pi in the precision of the design (twice kPi32 is exact, so it is 2 pi's float).
template <typename T>
struct Pi;
template <>
struct Pi<double> { static constexpr double one = kPi64, two = kTwoPi64; };
template <>
struct Pi<float> { static constexpr float one = kPi32, two = 2.0f * kPi32; };

// Length the window is given before the first design.
const int kInitialWindowLength = 50;

template <typename C>
auto samples(C* p)
{
    using T = decltype(p->re);
    return reinterpret_cast<Zelvaro::complex<T>*>(p);
}

// out[j] = ring[j] + s w[j], then ring[j] = 0, for j < n: the complete tail samples leave.
VELMOR_HOT void drainTail(Ipp64fc* ring, const Ipp64fc* w, Ipp64fc* out, int n, double s)
{
    for (int j = 0; j < n; ++j) {
        out[j].re = ring[j].re + s * w[j].re;
        out[j].im = ring[j].im + s * w[j].im;
        ring[j].re = 0.0;
        ring[j].im = 0.0;
    }
}

// ring[j] += s w[j] for j < n (none for n <= 0).
VELMOR_HOT void addTail(Ipp64fc* ring, const Ipp64fc* w, int n, double s)
{
    for (int j = 0; j < n; ++j) {
        ring[j].re = ring[j].re + s * w[j].re;
        ring[j].im = ring[j].im + s * w[j].im;
    }
}

// A piece's diagnostic text, "( len ): ", formed only on a failure.
QByteArray pieceText(int len)
{
    return "( " + QByteArray::number(len) + " ): ";
}

// The platform calls of the design, one line a precision.
IppStatus zero(Ipp32fc* d, int n) { return ippsZero_32fc(d, n); }
IppStatus zero(Ipp64fc* d, int n) { return ippsZero_64fc(d, n); }
IppStatus minMax(const Ipp32f* s, int n, Ipp32f* lo, Ipp32f* hi) { return ippsMinMax_32f(s, n, lo, hi); }
IppStatus minMax(const Ipp64f* s, int n, Ipp64f* lo, Ipp64f* hi) { return ippsMinMax_64f(s, n, lo, hi); }
IppStatus mulC(Ipp32fc v, Ipp32fc* d, int n) { return ippsMulC_32fc_I(v, d, n); }
IppStatus mulC(Ipp64fc v, Ipp64fc* d, int n) { return ippsMulC_64fc_I(v, d, n); }
template <typename C>
C* allocate(int n);
template <>
Ipp32fc* allocate<Ipp32fc>(int n) { return ippsMalloc_32fc(n); }
template <>
Ipp64fc* allocate<Ipp64fc>(int n) { return ippsMalloc_64fc(n); }

} // namespace

// ---------------------------------------------------------------------------------------------

template <typename T, typename Filter>
FastFirBody<T, Filter>::FastFirBody()
    : status(0), taps(512), low(T(-0.1)), high(T(0.1)), windowType(BlackmanNuttall),
      fft(std::make_unique<Fft>()), window(std::make_unique<Win>()), fftSize(1024),
      coefs(allocate<Complex>(kBufferLength)),
      overlap(allocate<Complex>(kBufferLength)),
      work(allocate<Complex>(kBufferLength))
{
    if (!coefs || !overlap || !work)
        qBadAlloc();
    window->setLength(kInitialWindowLength);
    window->setType(BlackmanNuttall);
}

template <typename T, typename Filter>
FastFirBody<T, Filter>::~FastFirBody() = default;

template <typename T, typename Filter>
bool FastFirBody<T, Filter>::designKernel(double lowEdge, double highEdge, unsigned int n,
                                          int reach, const char* where)
{
    if (n > kMaxTaps) {
        LOG_WARNING_IN(where) << " Incorrect input parameters";
        return false;
    }
    const T lo = T(lowEdge);
    const T hi = T(highEdge);

    // Zeroing as far as the buffers were written, or the new transform reaches, empties them
    // whole without touching all of kBufferLength on every design.
    const int used = qMax(reach, int(nextPowerOfTwo(taps + 255)));
    zero(coefs.get(), used);
    zero(work.get(), used);

    // Twice the ideal low-pass of half-width (low - high) / 2, rotated to the band centre; the
    // arguments in T, sine and cosine in double.
    const int half = int(n / 2);
    const T b = (lo - hi) / T(2);
    const T c = -Pi<T>::one * (lo + hi);
    Complex* h = coefs.get();
    for (unsigned int k = 1; k <= n; ++k) {
        const int i = int(k) - half;
        T v;
        if (i != 0)
            v = T(std::sin(double(T(i) * Pi<T>::two * b)) / double(T(i) * Pi<T>::one));
        else
            v = T(2) * b;
        v = T(2) * v;
        const T p = T(half - int(k)) * c;
        h[k - 1].re = T(v * std::cos(double(p)));
        h[k - 1].im = T(v * std::sin(double(p)));
    }
    return true;
}

template <typename T, typename Filter>
void FastFirBody<T, Filter>::windowKernel(unsigned int n)
{
    if (n > 0) {
        if (window->length() != int(n))
            window->set(windowType, int(n));
        window->process(samples(coefs.get()), int(n));
    }
}

template <typename T, typename Filter>
T FastFirBody<T, Filter>::transformKernel(const char* where)
{
    Complex* h = coefs.get();
    if (fft->size() != fftSize)
        fft->setSize(fftSize);
    fft->process(samples(h), fftSize, Fft::Forward, Fft::ScaleForward);
    T mn = 0;
    T mx = 0;
    status = minMax(reinterpret_cast<const T*>(h), 2 * fftSize, &mn, &mx);
    LOG_IPP_FAILURE_IN(where, status, " : ");
    return qMax(std::fabs(mn), std::fabs(mx));
}

template <typename T, typename Filter>
bool FastFirBody<T, Filter>::normalise(T m, const char* where)
{
    // Largest component to 1, by 1 / m formed in double. A response whose largest component
    // is not a normal number (all zero, or subnormal from a band of subnormal width, where
    // 1 / m would overflow to infinity and turn finite input into NaN) becomes the all-zero
    // response.
    if (std::isnormal(m)) {
        status = mulC(Complex{T(1.0 / double(m)), T(0)}, coefs.get(), fftSize);
        LOG_IPP_FAILURE_IN(where, status, " : ");
        return true;
    }
    zero(coefs.get(), fftSize);
    return false;
}

template <typename T, typename Filter>
void FastFirBody<T, Filter>::setWindow(int type)
{
    if (type == windowType)
        return;
    windowType = type;
    window->setType(type);
    static_cast<Filter*>(this)->calc(double(low), double(high), taps);
}

template <typename T, typename Filter>
void FastFirBody<T, Filter>::setTaps(unsigned int n, const char* where)
{
    if (n == taps)
        return;
    if (n > kMaxTaps) {
        LOG_WARNING_IN(where) << " Incorrect input parameters";
        return;
    }
    taps = n;
    if (n > 0)
        window->setLength(int(n));
    static_cast<Filter*>(this)->calc(double(low), double(high), taps);
}

template <typename T, typename Filter>
void FastFirBody<T, Filter>::setBand(T lo, T hi)
{
    lo = qBound(T(-0.5), lo, T(0.5));
    hi = qBound(T(-0.5), hi, T(0.5));
    if (qFuzzyCompare(lo, low) && qFuzzyCompare(hi, high))
        return;
    low = lo;
    high = hi;
    static_cast<Filter*>(this)->calc(double(low), double(high), taps);
}

template <typename T, typename Filter>
void FastFirBody<T, Filter>::clear()
{
    zero(overlap.get(), kBufferLength);
}

template class FastFirBody<float, FastFir32f>;
template class FastFirBody<double, FastFir64f>;

// ---------------------------------------------------------------------------------------------

FastFir64f::FastFir64f()
    : overlapStart(0), pieceLength(kChunkLength), longFft(std::make_unique<FFT64f>()),
      longCoefs(ippsMalloc_64fc(kLongLength)), longFftSize(0), longPieceLength(0),
      ringSize(1024)
{
    if (!longCoefs)
        qBadAlloc();
    zero(coefs.get(), kBufferLength);
    zero(overlap.get(), kBufferLength);
    zero(work.get(), kBufferLength);
}

FastFir64f::~FastFir64f() = default;

// Puts the tail back in plain order (first sample at overlap[0]), so that the transform
// length can change under it.
void FastFir64f::unrollOverlap()
{
    if (overlapStart != 0) {
        std::rotate(overlap.get(), overlap.get() + overlapStart, overlap.get() + ringSize);
        overlapStart = 0;
    }
}

void FastFir64f::calc(double lo, double hi, unsigned int n)
{
    // Both buffers are zero beyond what the old design and the transforms since wrote: the
    // response up to the old fftSize, the scratch up to the longest transform run.
    if (!designKernel(lo, hi, n, qMax(fftSize, ringSize), Q_FUNC_INFO))
        return;
    followTransform();
    windowKernel(n);
    // The windowed kernel, kept in work for the second response.
    if (n > 0) {
        status = ippsCopy_64fc(coefs.get(), work.get(), int(n));
        LOG_IPP_FAILURE(status, " : ");
    }
    const double m = transformKernel(Q_FUNC_INFO);

    // A piece of p samples convolves into p + n - 1: the transform holds it without wrapping
    // up to p = fftSize - n + 1. Never shorter than the chunk a short block is filtered in.
    pieceLength = qMax(kChunkLength, fftSize - qMax(int(n), 1) + 1);

    // An unusable gain leaves the all-zero response, and no second one.
    if (normalise(m, Q_FUNC_INFO))
        designLong(n, m);
}

void FastFir64f::followTransform()
{
    // The tail stays in step with the stream; the part of it that a shorter transform no longer
    // reaches is dropped now rather than surfacing when the transform grows again.
    // Beyond the first transform the tail holds rounding residue only (of the longer one): it
    // is dropped too, as the shorter of the two first transforms reaches.
    unrollOverlap();
    const int previousSize = fftSize;
    const int previousRing = ringSize;
    fftSize = int(nextPowerOfTwo(taps + 255));
    const int kept = qMin(fftSize, previousSize);
    if (kept < previousRing)
        zero(overlap.get() + kept, previousRing - kept);
    ringSize = fftSize;
    longFftSize = 0;
    longPieceLength = 0;
}

void FastFir64f::setTaps(unsigned int n)
{
    FastFirBody::setTaps(n, Q_FUNC_INFO);
}

namespace {

// Work of one transform pair of n points, in units of n log2 n.
double transformCost(int n)
{
    return double(n) * std::log2(double(n));
}

} // namespace

void FastFir64f::designLong(unsigned int n, double m)
{
    // The longer transform with the lowest cost per sample, if it beats the first one's by a
    // tenth: for 255 taps 2,048 points, for 700 and 1,400 taps 8,192.
    const int kernel = qMax(int(n), 1);
    const double firstCost = transformCost(fftSize) / pieceLength;
    int best = 0;
    double bestCost = 0.9 * firstCost;
    for (int size = 2 * fftSize; size <= kLongLength; size *= 2) {
        // A transform shorter than the kernel holds no piece, nor the kernel in longCoefs
        // (only a calc given more coefficients than the stored tap count meets one).
        if (size < kernel)
            continue;
        const double cost = transformCost(size) / (size - kernel + 1);
        if (cost < bestCost) {
            best = size;
            bestCost = cost;
        }
    }
    if (best == 0)
        return;
    if (longFft->size() != best && !longFft->setSize(best))
        return; // no plan: long blocks keep the first transform
    Ipp64fc* g = longCoefs.get();
    status = ippsCopy_64fc(work.get(), g, int(n));
    if (LOG_IPP_FAILURE(status, " : "))
        return;
    zero(g + n, best - int(n));
    // The first response is F(h) / (fftSize m); this one F(h) / (best m), times the exact power
    // of two best / fftSize, so that both give the same gain.
    longFft->process(samples(g), best, FFT64f::Forward, FFT64f::ScaleForward);
    status = ippsMulC_64fc_I(Ipp64fc{(1.0 / m) * (double(best) / fftSize), 0.0}, g, best);
    if (LOG_IPP_FAILURE(status, " : "))
        return;
    longFftSize = best;
    longPieceLength = best - kernel + 1;
    ringSize = best;
}

bool FastFir64f::longPays(int r) const
{
    const int pieces = (r + pieceLength - 1) / pieceLength;
    return transformCost(longFftSize) < pieces * transformCost(fftSize);
}

bool FastFir64f::process(Zelvaro::complex<double>* data, int len)
{
    if (!data || len < 1) {
        LOG_WARNING << " Incorrect input parameters";
        return false;
    }
    if (len <= kChunkLength)
        return filterPiece(data, len, false);
    // A long block goes in pieces as long as the transform still holds their linear
    // convolution: fewer transforms for the same stream. The longer transform takes every
    // full long piece, and the rest where one long piece costs less than short ones.
    for (int pos = 0; pos < len;) {
        const int r = len - pos;
        const bool useLong = longFftSize > 0 && (r >= longPieceLength || longPays(r));
        const int n = qMin(useLong ? longPieceLength : pieceLength, r);
        if (!filterPiece(data + pos, n, useLong))
            return false;
        pos += n;
    }
    return true;
}

bool FastFir64f::filterPiece(Zelvaro::complex<double>* data, int len, bool useLong)
{
    Ipp64fc* in = reinterpret_cast<Ipp64fc*>(data);
    Ipp64fc* w = work.get();
    Ipp64fc* o = overlap.get();
    FFT64f* transform = useLong ? longFft.get() : fft.get();
    const Ipp64fc* response = useLong ? longCoefs.get() : coefs.get();
    const int fftSize = useLong ? longFftSize : this->fftSize;

    // The piece, zero-padded to the transform length.
    status = ippsCopy_64fc(in, w, len);
    if (LOG_IPP_FAILURE(status, pieceText(len).constData()))
        return false;
    if (len < fftSize)
        zero(w + len, fftSize - len);

    transform->process(samples(w), fftSize, FFT64f::Forward, FFT64f::Unscaled);
    status = ippsMul_64fc_I(response, w, fftSize);
    if (LOG_IPP_FAILURE(status, pieceText(len).constData()))
        return false;
    transform->process(samples(w), fftSize, FFT64f::Inverse, FFT64f::Unscaled);

    // Overlap-add into the ring, tail position j at overlap[(overlapStart + j) % ringSize], in
    // one pass: the first len tail samples are complete, so out they go and their slots are
    // zeroed to become the end of the tail. The inverse transform's 1/fftSize is applied here:
    // scaling by a power of two is exact and commutes with the transforms, so the result has
    // the bits it would have with the input scaled instead (short of the subnormal range).
    const int start = overlapStart;
    const int toEnd = ringSize - start;
    const double scale = 1.0 / fftSize;
    const int head = qMin(len, toEnd);
    drainTail(o + start, w, in, head, scale);
    if (head < len)
        drainTail(o, w + head, in + head, len - head, scale);
    // Past the output: the rest up to the ring's end, then round to its start.
    if (head == len) {
        const int a = qMin(fftSize, toEnd) - len;
        addTail(o + start + len, w + len, a, scale);
        if (fftSize > toEnd)
            addTail(o, w + toEnd, fftSize - toEnd, scale);
    } else {
        addTail(o + (len - head), w + len, fftSize - len, scale);
    }
    overlapStart = (start + len) % ringSize;
    return true;
}

void FastFir64f::clear()
{
    FastFirBody::clear();
    overlapStart = 0;
}

// ---------------------------------------------------------------------------------------------

void FastFir32f::calc(double lo, double hi, unsigned int n)
{
    // Its buffers start uncleared: the design empties them whole.
    if (!designKernel(lo, hi, n, kBufferLength, Q_FUNC_INFO))
        return;
    fftSize = int(nextPowerOfTwo(taps + 255));
    windowKernel(n);
    normalise(transformKernel(Q_FUNC_INFO), Q_FUNC_INFO);
}

void FastFir32f::setTaps(unsigned int n)
{
    FastFirBody::setTaps(n, Q_FUNC_INFO);
}

// ---------------------------------------------------------------------------------------------

ModulatorAM64f::ModulatorAM64f()
{
    setTaps(500);
    setBand(-0.05625, 0.05625);
}

bool ModulatorAM64f::process(Zelvaro::complex<double>* x, int n)
{
    // Refused before any arithmetic: a count below 1, or one whose 2n components an int
    // cannot count.
    if (n < 1 || n > INT_MAX / 2) {
        LOG_WARNING << " Incorrect input parameters";
        return false;
    }
    Ipp64f* components = reinterpret_cast<Ipp64f*>(x);
    ippsAddC_64f_I(1.0, components, 2 * n);
    ippsMulC_64f_I(0.5, components, 2 * n);
    return FastFir64f::process(x, n);
}
