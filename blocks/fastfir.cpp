#include "blocks/fastfir.h"

#include "blocks/fastmath.h"
#include "blocks/log.h"
#include "ipp_dispatch.h"

#include <QtGlobal>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

const double kPi = 3.141592653589793;
const double kTwoPi = 6.283185307179586;
const float kPiF = 3.1415927f;
const float kTwoPiF = 6.2831855f;

// Window kind every filter starts with (BlackmanNuttall).
const int kDefaultWindow = 9;
// Length the window is given before the first design.
const int kInitialWindowLength = 50;

Zelvaro::complex<double>* samples(Ipp64fc* p)
{
    return reinterpret_cast<Zelvaro::complex<double>*>(p);
}

Zelvaro::complex<float>* samples(Ipp32fc* p)
{
    return reinterpret_cast<Zelvaro::complex<float>*>(p);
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

} // namespace

// ---------------------------------------------------------------------------------------------

FastFir64f::FastFir64f()
    : status(0), taps(512), low(-0.1), high(0.1), windowType(kDefaultWindow),
      fft(std::make_unique<FFT64f>()), window(std::make_unique<Window64f>()), fftSize(1024),
      coefs(ippsMalloc_64fc(kBufferLength)), overlap(ippsMalloc_64fc(kBufferLength)),
      work(ippsMalloc_64fc(kBufferLength)), overlapStart(0),
      pieceLength(kChunkLength), longFft(std::make_unique<FFT64f>()),
      longCoefs(ippsMalloc_64fc(kLongLength)), longFftSize(0), longPieceLength(0),
      ringSize(1024)
{
    if (!coefs || !overlap || !work || !longCoefs)
        qBadAlloc();
    ippsZero_64fc(coefs.get(), kBufferLength);
    ippsZero_64fc(overlap.get(), kBufferLength);
    ippsZero_64fc(work.get(), kBufferLength);
    window->setLength(kInitialWindowLength);
    window->setType(kDefaultWindow);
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
    if (n > kMaxTaps) {
        LOG_WARNING << " Incorrect input parameters";
        return;
    }

    // Both buffers are zero beyond what the old design and the transforms since wrote (the
    // response up to the old fftSize, the scratch up to the longest transform run): zeroing
    // that far, or as far as the new transform reaches, empties them whole without touching
    // all of kBufferLength on every design.
    const int used = qMax(qMax(fftSize, ringSize), int(nextPowerOfTwo(taps + 255)));
    status = ippsZero_64fc(coefs.get(), used);
    if (status != ippStsNoErr)
        LOG_WARNING << " : " << ippGetStatusString(status);
    status = ippsZero_64fc(work.get(), used);
    if (status != ippStsNoErr)
        LOG_WARNING << " : " << ippGetStatusString(status);

    // Twice the ideal low-pass of half-width (low - high) / 2, rotated to the band centre.
    const int half = int(n / 2);
    const double b = (lo - hi) / 2;
    const double c = -kPi * (lo + hi);
    Ipp64fc* h = coefs.get();
    for (unsigned int k = 1; k <= n; ++k) {
        const int i = int(k) - half;
        double v = i != 0 ? std::sin(i * kTwoPi * b) / (i * kPi) : 2 * b;
        v = 2 * v;
        const double p = (half - int(k)) * c;
        h[k - 1].re = v * std::cos(p);
        h[k - 1].im = v * std::sin(p);
    }

    // The tail stays in step with the stream; the part of it that a shorter transform no longer
    // reaches is dropped now rather than surfacing when the transform grows again.
    // Beyond the first transform the tail holds rounding residue only (of the longer one): it
    // is dropped too, as the shorter of the two first transforms reaches.
    unrollOverlap();
    const int previousSize = fftSize;
    const int previousRing = ringSize;
    fftSize = int(nextPowerOfTwo(taps + 255));
    const int kept = qMin(fftSize, previousSize);
    if (kept < previousRing) {
        status = ippsZero_64fc(overlap.get() + kept, previousRing - kept);
        if (status != ippStsNoErr)
            LOG_WARNING << " : " << ippGetStatusString(status);
    }
    ringSize = fftSize;
    longFftSize = 0;
    longPieceLength = 0;

    // No coefficients, nothing to window (a window cannot have zero points).
    if (n > 0) {
        if (window->length() != int(n))
            window->set(windowType, int(n));
        window->process(samples(h), int(n));
        // The windowed kernel, kept in work for the second response.
        status = ippsCopy_64fc(h, work.get(), int(n));
        if (status != ippStsNoErr)
            LOG_WARNING << " : " << ippGetStatusString(status);
    }

    if (fft->size() != fftSize)
        fft->setSize(fftSize);
    fft->process(samples(h), fftSize, FFT64f::Forward, FFT64f::ScaleForward);

    // A piece of p samples convolves into p + n - 1: the transform holds it without wrapping
    // up to p = fftSize - n + 1. Never shorter than the chunk a short block is filtered in.
    pieceLength = qMax(kChunkLength, fftSize - qMax(int(n), 1) + 1);

    double mn = 0;
    double mx = 0;
    status = ippsMinMax_64f(reinterpret_cast<const Ipp64f*>(h), 2 * fftSize, &mn, &mx);
    if (status != ippStsNoErr)
        LOG_WARNING << " : " << ippGetStatusString(status);

    // Largest component to 1. A response whose largest component is not a normal number (all
    // zero, or subnormal from a band of subnormal width, where 1/m would overflow to infinity
    // and turn finite input into NaN) becomes the all-zero response.
    const double m = qMax(std::fabs(mn), std::fabs(mx));
    if (std::isnormal(m)) {
        status = ippsMulC_64fc_I(Ipp64fc{1.0 / m, 0.0}, h, fftSize);
        if (status != ippStsNoErr)
            LOG_WARNING << " : " << ippGetStatusString(status);
        designLong(n, m);
    } else {
        status = ippsZero_64fc(h, fftSize);
        if (status != ippStsNoErr)
            LOG_WARNING << " : " << ippGetStatusString(status);
    }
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
    if (status == ippStsNoErr)
        status = ippsZero_64fc(g + n, best - int(n));
    if (status != ippStsNoErr) {
        LOG_WARNING << " : " << ippGetStatusString(status);
        return;
    }
    // The first response is F(h) / (fftSize m); this one F(h) / (best m), times the exact power
    // of two best / fftSize, so that both give the same gain.
    longFft->process(samples(g), best, FFT64f::Forward, FFT64f::ScaleForward);
    status = ippsMulC_64fc_I(Ipp64fc{(1.0 / m) * (double(best) / fftSize), 0.0}, g, best);
    if (status != ippStsNoErr) {
        LOG_WARNING << " : " << ippGetStatusString(status);
        return;
    }
    longFftSize = best;
    longPieceLength = best - kernel + 1;
    ringSize = best;
}

bool FastFir64f::longPays(int r) const
{
    const int pieces = (r + pieceLength - 1) / pieceLength;
    return transformCost(longFftSize) < pieces * transformCost(fftSize);
}

void FastFir64f::setWindow(int type)
{
    if (type == windowType)
        return;
    windowType = type;
    window->setType(type);
    calc(low, high, taps);
}

void FastFir64f::setTaps(unsigned int n)
{
    if (n == taps)
        return;
    if (n > kMaxTaps) {
        LOG_WARNING << " Incorrect input parameters";
        return;
    }
    taps = n;
    if (n > 0)
        window->setLength(int(n));
    calc(low, high, taps);
}

void FastFir64f::setBand(double lo, double hi)
{
    lo = qBound(-0.5, lo, 0.5);
    hi = qBound(-0.5, hi, 0.5);
    if (qFuzzyCompare(lo, low) && qFuzzyCompare(hi, high))
        return;
    low = lo;
    high = hi;
    calc(low, high, taps);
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
    if (status == ippStsNoErr && len < fftSize)
        status = ippsZero_64fc(w + len, fftSize - len);
    if (status != ippStsNoErr) {
        LOG_WARNING << "(" << len << "): " << ippGetStatusString(status);
        return false;
    }

    // Both transforms unscaled: ScaleInverse leaves the forward one alone, ScaleForward the
    // inverse one.
    transform->process(samples(w), fftSize, FFT64f::Forward, FFT64f::ScaleInverse);
    status = ippsMul_64fc_I(response, w, fftSize);
    if (status != ippStsNoErr) {
        LOG_WARNING << "(" << len << "): " << ippGetStatusString(status);
        return false;
    }
    transform->process(samples(w), fftSize, FFT64f::Inverse, FFT64f::ScaleForward);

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
    status = ippsZero_64fc(overlap.get(), kBufferLength);
    if (status != ippStsNoErr)
        LOG_WARNING << " : " << ippGetStatusString(status);
    overlapStart = 0;
}

// ---------------------------------------------------------------------------------------------

FastFir32f::FastFir32f()
    : status(0), taps(512), low(-0.1f), high(0.1f), windowType(kDefaultWindow),
      fft(std::make_unique<FFT32f>()), window(std::make_unique<Window32f>()), fftSize(1024),
      coefs(ippsMalloc_32fc(kBufferLength)), overlap(ippsMalloc_32fc(kBufferLength)),
      work(ippsMalloc_32fc(kBufferLength))
{
    if (!coefs || !overlap || !work)
        qBadAlloc();
    window->setLength(kInitialWindowLength);
    window->setType(kDefaultWindow);
}

FastFir32f::~FastFir32f() = default;

void FastFir32f::calc(double lowEdge, double highEdge, unsigned int n)
{
    if (n > kMaxTaps) {
        LOG_WARNING << " Incorrect input parameters";
        return;
    }
    const float lo = float(lowEdge);
    const float hi = float(highEdge);

    status = ippsZero_32fc(coefs.get(), kBufferLength);
    if (status != ippStsNoErr)
        LOG_WARNING << " : " << ippGetStatusString(status);
    status = ippsZero_32fc(work.get(), kBufferLength);
    if (status != ippStsNoErr)
        LOG_WARNING << " : " << ippGetStatusString(status);

    // As FastFir64f: the arguments in single precision, sine and cosine in double.
    const int half = int(n / 2);
    const float b = (lo - hi) / 2.0f;
    const float c = -kPiF * (lo + hi);
    Ipp32fc* h = coefs.get();
    for (unsigned int k = 1; k <= n; ++k) {
        const int i = int(k) - half;
        float v;
        if (i != 0) {
            const float arg = float(i) * kTwoPiF * b;
            const float div = float(i) * kPiF;
            v = float(std::sin(double(arg)) / double(div));
        } else {
            v = 2.0f * b;
        }
        v = 2.0f * v;
        const float p = float(half - int(k)) * c;
        h[k - 1].re = float(v * std::cos(double(p)));
        h[k - 1].im = float(v * std::sin(double(p)));
    }

    fftSize = int(nextPowerOfTwo(taps + 255));

    if (n > 0) {
        if (window->length() != int(n))
            window->set(windowType, int(n));
        window->process(samples(h), int(n));
    }

    if (fft->size() != fftSize)
        fft->setSize(fftSize);
    fft->process(samples(h), fftSize, FFT32f::Forward, FFT32f::ScaleForward);

    float mn = 0;
    float mx = 0;
    status = ippsMinMax_32f(reinterpret_cast<const Ipp32f*>(h), 2 * fftSize, &mn, &mx);
    if (status != ippStsNoErr)
        LOG_WARNING << " : " << ippGetStatusString(status);

    const float m = qMax(std::fabs(mn), std::fabs(mx));
    if (m > 0) {
        const float factor = float(1.0 / double(m));
        status = ippsMulC_32fc_I(Ipp32fc{factor, 0.0f}, h, fftSize);
        if (status != ippStsNoErr)
            LOG_WARNING << " : " << ippGetStatusString(status);
    }
}

void FastFir32f::setWindow(int type)
{
    if (type == windowType)
        return;
    windowType = type;
    window->setType(type);
    calc(low, high, taps);
}

void FastFir32f::setTaps(unsigned int n)
{
    if (n == taps)
        return;
    if (n > kMaxTaps) {
        LOG_WARNING << " Incorrect input parameters";
        return;
    }
    taps = n;
    if (n > 0)
        window->setLength(int(n));
    calc(low, high, taps);
}

void FastFir32f::setBand(float lo, float hi)
{
    lo = qBound(-0.5f, lo, 0.5f);
    hi = qBound(-0.5f, hi, 0.5f);
    if (qFuzzyCompare(lo, low) && qFuzzyCompare(hi, high))
        return;
    low = lo;
    high = hi;
    calc(double(low), double(high), taps);
}

void FastFir32f::clear()
{
    status = ippsZero_32fc(overlap.get(), kBufferLength);
    if (status != ippStsNoErr)
        LOG_WARNING << " : " << ippGetStatusString(status);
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
