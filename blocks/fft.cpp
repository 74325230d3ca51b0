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
    return qRound(std::log10(double(n)) / std::log10(2.0));
}

} // namespace

// ---------------------------------------------------------------------------------------------

FFT32f::FFT32f()
    : status(0), fftSize(0), spec(nullptr), specMemory(nullptr), initMemory(nullptr),
      workBuffer(nullptr)
{
}

FFT32f::~FFT32f()
{
    release();
}

void FFT32f::release()
{
    ippsFree(specMemory);
    specMemory = nullptr;
    ippsFree(workBuffer);
    workBuffer = nullptr;
    ippFree(initMemory);
    initMemory = nullptr;
    spec = nullptr;
}

bool FFT32f::setSize(int n)
{
    if (!isTransformSize(n)) {
        LOG_WARNING << " Incorrect FFT size!";
        return false;
    }
    release();
    fftSize = n;
    const int order = orderOf(n);

    int specSize = 0;
    int initSize = 0;
    int workSize = 0;
    status = ippsFFTGetSize_C_32fc(order, IPP_FFT_NODIV_BY_ANY, ippAlgHintAccurate, &specSize,
                                   &initSize, &workSize);
    if (status != ippStsNoErr) {
        LOG_WARNING << "(" << n << "): " << ippGetStatusString(status);
        fftSize = 0;
        return false;
    }

    specMemory = ippsMalloc_8u(specSize);
    initMemory = ippsMalloc_8u(initSize);
    workBuffer = ippsMalloc_8u(workSize);

    status = ippsFFTInit_C_32fc(&spec, order, IPP_FFT_NODIV_BY_ANY, ippAlgHintAccurate, specMemory,
                                initMemory);
    if (status != ippStsNoErr) {
        LOG_WARNING << "(" << n << "): " << ippGetStatusString(status);
        release();
        fftSize = 0;
        return false;
    }

    ippFree(initMemory);
    initMemory = nullptr;
    return true;
}

bool FFT32f::process(Zelvaro::complex<float>* data, int len, Type type, Mode mode)
{
    if (!data || len < 1) {
        LOG_WARNING << " Incorrect input parameters";
        return false;
    }
    if (len != fftSize) {
        LOG_WARNING << " Incorrect input buffer length";
        return false;
    }

    Ipp32fc* block = reinterpret_cast<Ipp32fc*>(data);
    bool scale;
    if (type == Forward) {
        status = ippsFFTFwd_CToC_32fc_I(block, spec, workBuffer);
        scale = mode == ScaleForward;
    } else {
        status = ippsFFTInv_CToC_32fc_I(block, spec, workBuffer);
        scale = mode == ScaleInverse;
    }
    if (status != ippStsNoErr) {
        LOG_WARNING << ippGetStatusString(status);
        return false;
    }

    if (scale) {
        const float factor = 1.0f / fftSize;
        status = ippsMulC_32f_I(factor, reinterpret_cast<Ipp32f*>(data), 2 * fftSize);
        if (status != ippStsNoErr) {
            LOG_WARNING << ippGetStatusString(status);
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

FFT64f::FFT64f()
    : status(0), fftSize(0), spec(nullptr), specMemory(nullptr), initMemory(nullptr),
      workBuffer(nullptr)
{
}

FFT64f::~FFT64f()
{
    release();
}

void FFT64f::release()
{
    ippsFree(specMemory);
    specMemory = nullptr;
    ippsFree(workBuffer);
    workBuffer = nullptr;
    ippFree(initMemory);
    initMemory = nullptr;
    spec = nullptr;
}

bool FFT64f::setSize(int n)
{
    if (!isTransformSize(n)) {
        LOG_WARNING << " Incorrect FFT size!";
        return false;
    }
    release();
    fftSize = n;
    const int order = orderOf(n);

    int specSize = 0;
    int initSize = 0;
    int workSize = 0;
    status = ippsFFTGetSize_C_64fc(order, IPP_FFT_NODIV_BY_ANY, ippAlgHintAccurate, &specSize,
                                   &initSize, &workSize);
    if (status != ippStsNoErr) {
        LOG_WARNING << "(" << n << "): " << ippGetStatusString(status);
        fftSize = 0;
        return false;
    }

    specMemory = ippsMalloc_8u(specSize);
    initMemory = ippsMalloc_8u(initSize);
    workBuffer = ippsMalloc_8u(workSize);

    status = ippsFFTInit_C_64fc(&spec, order, IPP_FFT_NODIV_BY_ANY, ippAlgHintAccurate, specMemory,
                                initMemory);
    if (status != ippStsNoErr) {
        LOG_WARNING << "(" << n << "): " << ippGetStatusString(status);
        release();
        fftSize = 0;
        return false;
    }

    ippFree(initMemory);
    initMemory = nullptr;
    return true;
}

bool FFT64f::process(Zelvaro::complex<double>* data, int len, Type type, Mode mode)
{
    if (!data || len < 1) {
        LOG_WARNING << " Incorrect input parameters";
        return false;
    }
    if (len != fftSize) {
        LOG_WARNING << " Incorrect input buffer length";
        return false;
    }

    Ipp64fc* block = reinterpret_cast<Ipp64fc*>(data);
    bool scale;
    if (type == Forward) {
        status = ippsFFTFwd_CToC_64fc_I(block, spec, workBuffer);
        scale = mode == ScaleForward;
    } else {
        status = ippsFFTInv_CToC_64fc_I(block, spec, workBuffer);
        scale = mode == ScaleInverse;
    }
    if (status != ippStsNoErr) {
        LOG_WARNING << ippGetStatusString(status);
        return false;
    }

    if (scale) {
        const double factor = 1.0 / len;
        status = ippsMulC_64f_I(factor, reinterpret_cast<Ipp64f*>(data), 2 * len);
        if (status != ippStsNoErr) {
            LOG_WARNING << "(" << len << "): " << ippGetStatusString(status);
            return false;
        }
    }
    return true;
}
