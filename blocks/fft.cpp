/*
 * Runs in-place complex FFTs of power-of-two length over IPP, in single and double precision. The
 * FFT32f and FFT64f methods turn direction and mode into two flags and pass them to the shared
 * FftBody. A successful setSize must come before process, which reuses the plan and work buffer
 * built there and accepts just that length.
 */
#include "blocks/fft.h"

#include "blocks/log.h"

#include <QtGlobal>

#include <cmath>

namespace {

// A power of two of at least 2; tested without forming n - 1 for the smallest ints.
bool isTransformSize(int n)
{
    return n >= 2 && (n & (n - 1)) == 0;
}

int orderOf(int n)
{
    // Rounded because the quotient of two logarithms can fall just below the whole number, which
    // truncation would turn into the order below; 1024 gives 10.
    return qRound(std::log10(double(n)) / std::log10(2.0));
}

} // namespace

template <typename T>
bool FftBody<T>::setSize(int n, const char* where)
{
    // A refused size returns before anything is released, so an earlier plan stays usable; a
    // failure further down leaves no plan.
    if (!isTransformSize(n)) {
        LOG_WARNING_IN(where) << " Incorrect FFT size!";
        return false;
    }
    // spec points into specMemory, so both go together. With fftSize at 0, process refuses every
    // block until a new plan is complete.
    spec = nullptr;
    specMemory.reset();
    workBuffer.reset();
    fftSize = 0;
    const int order = orderOf(n);

    int specSize = 0;
    int initSize = 0;
    int workSize = 0;
    // The flag leaves both directions undivided; process applies 1/N itself when asked.
    status = ipp::fftSize<T>(order, IPP_FFT_NODIV_BY_ANY, ippAlgHintAccurate, &specSize,
                             &initSize, &workSize);
    if (status != ippStsNoErr) {
        LOG_WARNING_IN(where) << "(" << n << "): " << ippGetStatusString(status);
        return false;
    }
    specMemory.reset(ippsMalloc_8u(specSize));
    workBuffer.reset(ippsMalloc_8u(workSize));
    const IppBuffer<Ipp8u> initMemory(ippsMalloc_8u(initSize)); // only while spec is built
    status = ipp::fftInit(&spec, order, IPP_FFT_NODIV_BY_ANY, ippAlgHintAccurate,
                             specMemory.get(), initMemory.get());
    if (status != ippStsNoErr) {
        LOG_WARNING_IN(where) << "(" << n << "): " << ippGetStatusString(status);
        spec = nullptr;
        specMemory.reset();
        workBuffer.reset();
        return false;
    }
    // Set last, so a nonzero size means that a plan exists.
    fftSize = n;
    return true;
}

template <typename T>
bool FftBody<T>::process(Zelvaro::complex<T>* data, int len, bool forward, bool scale,
                         const char* where)
{
    if (!data || len < 1) {
        LOG_WARNING_IN(where) << " Incorrect input parameters";
        return false;
    }
    // Also catches a missing plan, since len is at least 1 and fftSize is then 0.
    if (len != fftSize) {
        LOG_WARNING_IN(where) << " Incorrect input buffer length";
        return false;
    }
    auto* block = reinterpret_cast<typename IppTypes<T>::Complex*>(data);
    status = forward ? ipp::forward(block, spec, workBuffer.get())
                     : ipp::inverse(block, spec, workBuffer.get());
    if (LOG_IPP_FAILURE_IN(where, status, ""))
        return false;
    // Cannot fail: the block is checked above and 2N >= 4.
    if (scale)
        ipp::mulC(T(1) / T(fftSize), reinterpret_cast<T*>(data), 2 * fftSize);
    return true;
}

template class FftBody<float>;
template class FftBody<double>;

namespace {

// Whether a transform in this direction is divided by N.
template <typename Fft>
bool scales(typename Fft::Type type, typename Fft::Mode mode)
{
    // A mode naming the other direction counts as unscaled: Forward with ScaleInverse is not
    // divided.
    return type == Fft::Forward ? mode == Fft::ScaleForward : mode == Fft::ScaleInverse;
}

} // namespace

bool FFT32f::setSize(int n)
{
    // Q_FUNC_INFO is expanded here so that warnings name this method, not the shared body.
    return FftBody::setSize(n, Q_FUNC_INFO);
}

bool FFT32f::process(Zelvaro::complex<float>* data, int len, Type type, Mode mode)
{
    return FftBody::process(data, len, type == Forward, scales<FFT32f>(type, mode), Q_FUNC_INFO);
}

bool FFT64f::setSize(int n)
{
    return FftBody::setSize(n, Q_FUNC_INFO);
}

bool FFT64f::process(Zelvaro::complex<double>* data, int len, Type type, Mode mode)
{
    return FftBody::process(data, len, type == Forward, scales<FFT64f>(type, mode), Q_FUNC_INFO);
}
