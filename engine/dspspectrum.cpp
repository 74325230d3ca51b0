#include "engine/dspspectrum.h"

#include "blocks/fastmath.h"
#include "blocks/log.h"
#include "platform/ipp.h"

#include <QMutexLocker>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kTickMs = 33;
constexpr int kWindowKind = BlackmanNuttall;
constexpr float kFloor = 1e-7f; // keeps log10 finite: an empty frame reads -140 dB
constexpr float kEmptyLevel = -140.0f; // 20 log10(kFloor), the spectrum of a history of zeros

} // namespace

DspSpectrum::DspSpectrum()
    : status(0),
      running(false),
      spectrumSize(maxSize),
      accumulator(maxSize),
      spectrum(new float[maxSize]),
      samples(new Zelvaro::complex<double>[maxSize]),
      frame(new Zelvaro::complex<float>[maxSize]),
      magnitude(new float[maxSize]())
{
    // Until the first tick, read gives what a history of zeros gives.
    std::fill(spectrum.get(), spectrum.get() + maxSize, kEmptyLevel);
    fft.setSize(maxSize);
    window.set(kWindowKind, maxSize);
}

DspSpectrum::~DspSpectrum()
{
    // Destroying a running QThread aborts the process; the owner stops first, this is the net.
    stop();
}

void DspSpectrum::start()
{
    if (running)
        return;
    running = true;
    accumulator.clear();
    QThread::start(QThread::NormalPriority);
}

void DspSpectrum::stop()
{
    if (!running)
        return;
    // quit() before the loop has started still ends it: exec() then returns at once.
    quit();
    wait();
    running = false;
}

void DspSpectrum::write(const Zelvaro::complex<double>* samples, int n)
{
    if (samples == nullptr || n <= 0 || n > accumulator.capacity())
        return;
    accumulator.write(samples, n);
}

void DspSpectrum::read(float* data, int length)
{
    QMutexLocker lock(&mutex);
    const int n = spectrumSize.load(std::memory_order_relaxed);
    if (length != n) {
        LOG_WARNING << " Incorrect input buffer length.";
        return;
    }
    if (data == nullptr) {
        LOG_WARNING << " Incorrect input buffer.";
        return;
    }
    std::memcpy(data, spectrum.get(), sizeof(float) * size_t(n));
}

void DspSpectrum::setSize(int n)
{
    if (n == spectrumSize.load(std::memory_order_relaxed))
        return;
    if (n < 2) {
        LOG_WARNING << " Incorrect input parameters";
        return;
    }

    QMutexLocker lock(&mutex);
    int newSize = maxSize;
    if (n <= maxSize) // nextPowerOfTwo keeps a power of two as it is
        newSize = int(nextPowerOfTwo(uint32_t(n)));
    spectrumSize.store(newSize, std::memory_order_relaxed);

    accumulator.resize(newSize);
    accumulator.clear();
    fft.setSize(newSize);
    window.set(kWindowKind, newSize);

    // The stored spectrum belonged to the old size; until the next tick a reader gets the
    // spectrum of the cleared history instead of a slice of the old one.
    std::fill(spectrum.get(), spectrum.get() + maxSize, kEmptyLevel);
}

void DspSpectrum::run()
{
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, &DspSpectrum::calculate, Qt::DirectConnection);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(kTickMs);
    exec();
}

void DspSpectrum::calculate()
{
    // The sizes setSize gives always fit; this guards the read below all the same.
    if (accumulator.capacity() < spectrumSize.load(std::memory_order_relaxed))
        return;

    {
        QMutexLocker lock(&mutex);
        const int n = spectrumSize.load(std::memory_order_relaxed);
        const int half = n / 2;

        accumulator.read(samples.get(), n);

        status = ippsConvert_64f32f(reinterpret_cast<const Ipp64f*>(samples.get()),
                                    reinterpret_cast<Ipp32f*>(frame.get()), 2 * n);
        LOG_IPP_FAILURE(status, "");

        window.process(frame.get(), n);
        fft.process(frame.get(), n, FFT32f::Forward, FFT32f::ScaleForward);

        status = ippsMagnitude_32fc(reinterpret_cast<const Ipp32fc*>(frame.get()),
                                    magnitude.get(), n);
        LOG_IPP_FAILURE(status, "");
        status = ippsAddC_32f_I(kFloor, magnitude.get(), n);
        LOG_IPP_FAILURE(status, "");
        status = ippsLog10_32f_A24(magnitude.get(), spectrum.get(), n);
        LOG_IPP_FAILURE(status, "");
        status = ippsMulC_32f_I(20.0f, spectrum.get(), n);
        LOG_IPP_FAILURE(status, "");

        // Negative frequencies first: DC moves from entry 0 to entry N/2.
        float* s = spectrum.get();
        float* scratch = magnitude.get();
        std::memcpy(scratch, s + half, sizeof(float) * size_t(half));
        std::memcpy(s + half, s, sizeof(float) * size_t(half));
        std::memcpy(s, scratch, sizeof(float) * size_t(half));
    }

    emit readyRead();
}
