// Spectrum analyser of one receiver: a thread of its own that turns the latest samples into a
// dB power spectrum every 33 ms and announces each one with readyRead.
//
// The engine thread feeds every block of the receiver in with write(); the analyser thread
// reads the accumulated history on each tick of a precise 33 ms timer, windows it
// (Blackman-Nuttall, normalised to unit coherent gain), transforms it with a forward FFT
// divided by N, and stores 20 log10(|X| + 1e-7) with the halves swapped, so entry i is the
// frequency (i - N/2) fs / N: entry 0 is -fs/2, entry N/2 is DC, entry N - 1 is fs/2 - fs/N.
// A frame of zeros gives -140 dB everywhere.
//
// Locks: `mutex` guards the computation, the stored spectrum and the size; it is always taken
// before the accumulator's own mutex. readyRead is emitted on the analyser thread after
// `mutex` is released; connect it to an object of another thread (automatic or queued
// connection) to receive it there.
#pragma once

#include "blocks/accumulatebuffer.h"
#include "blocks/complex.h"
#include "blocks/fft.h"
#include "blocks/window.h"

#include <QMutex>
#include <QThread>

#include <atomic>
#include <memory>

class DspSpectrum : public QThread
{
    Q_OBJECT

public:
    // Largest (and default) spectrum size; every work buffer is allocated for it once.
    static constexpr int maxSize = 32768;

    // Size 32768, history of zeros, thread not running. Control thread.
    DspSpectrum();
    // Stops the thread first if it still runs (the owner normally stops it). Control thread.
    ~DspSpectrum() override;

    DspSpectrum(const DspSpectrum&) = delete;
    DspSpectrum& operator=(const DspSpectrum&) = delete;

    // Clears the history and starts the thread at normal priority; nothing if already running.
    // Control thread.
    void start();
    // Ends the thread's event loop and joins the thread; nothing if not running. Control thread.
    void stop();

    // Appends n samples to the history when n is at most the history's capacity (at least the
    // spectrum size); a larger block, n <= 0 or a null pointer is dropped without a message.
    // Engine (producer) thread.
    void write(const Zelvaro::complex<double>* samples, int n);
    // Copies the latest spectrum, size() values in dB, to data. Refused with a warning, data
    // untouched, when length differs from size() or data is null. Any thread (the host's
    // thread that handles the announcement).
    void read(float* data, int length);
    // Number of points N of the spectrum and of the transform: a power of two, 2 .. 32768. Any
    // thread.
    int size() const { return spectrumSize.load(std::memory_order_relaxed); }
    // Changes N: a power of two from 2 to 32768 is kept, any other value from 3 up becomes the
    // next power of two, capped at 32768; n below 2 is refused with a warning. A change clears
    // the history and the stored spectrum (to -140 dB); the current size changes nothing.
    // Control thread, running or not.
    void setSize(int n);

signals:
    // A new spectrum is stored. Emitted on the analyser thread once per timer tick.
    void readyRead();

protected:
    // Thread body: a precise 33 ms timer connected directly to calculate, then the event loop.
    void run() override;

private slots:
    // One spectrum from the history; runs on the analyser thread.
    void calculate();

private:
    int status;                      // IPP status of the last call in calculate; 0 = success
    QMutex mutex;                    // guards the computation, the spectrum and the size
    bool running;                    // set by start, cleared by stop; control thread only
    std::atomic<int> spectrumSize;   // N, read lock-free by size() and the tick's capacity test
    FFT32f fft;                      // forward transform of N points
    Window32f window;                 // Blackman-Nuttall, length N
    AccumulateBuffer<Zelvaro::complex<double>> accumulator; // latest samples
    std::unique_ptr<float[]> spectrum;                    // dB spectrum handed out by read
    std::unique_ptr<Zelvaro::complex<double>[]> samples;  // frame read from the history
    std::unique_ptr<Zelvaro::complex<float>[]> frame;     // frame in single precision, in place
    std::unique_ptr<float[]> magnitude;                   // magnitudes; scratch of the half swap
};
