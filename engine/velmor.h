// The engine of one SDR device: per receiver an input buffer that the driver fills, an impulse
// noise blanker, a spectrum thread and a fan-out thread that feeds the attached channels; per
// transmitter a transmit buffer that those channels write and the driver empties. The engine
// is itself a thread, which moves every receive block from its input buffer through the
// blanker into the receiver's spectrum and fan-out thread.
//
// Threads: configuration, start and stop on the host's control thread (one thread);
// callbackRx and callbackTx on the driver's thread; readSpectrumRx on the host's thread that
// handles spectrumRxChanged. spectrumRxChanged is delivered in the thread that created the
// engine, which must run an event loop.
//
// Locks: rxMutex is held by setReceivers, receivers and callbackRx; txMutex by
// setTransmitters, transmitters and callbackTx. The engine thread takes neither: setReceivers,
// the one operation that changes what it walks, is refused while the engine runs.
#pragma once

#include "blocks/complex.h"
#include "blocks/noiseblanker.h"
#include "engine/host/velmorabstract.h"
#include "plugin/host/hosttypes.h"

#include <QMutex>
#include <QVector>

#include <atomic>
#include <memory>
#include <vector>

class DspReceiver;
class DspSpectrum;
class QSignalMapper;
class SmartBuffer;
class SmartBufferEvent;

class Velmor : public VelmorAbstract
{
    Q_OBJECT

public:
    // Largest counts setReceivers and setTransmitters take: each receiver costs two buffers of
    // 32 MB and a spectrum, so a count near INT_MAX would only exhaust memory.
    static constexpr int MaxReceivers = 32;
    static constexpr int MaxTransmitters = 32;
    // Largest transmit buffer requested, slots (2^24: two seconds at 8.4 MHz).
    static constexpr int MaxTxCapacity = 1 << 24;

    // Stopped; one input buffer, one blanker and one transmit buffer of 2 x 48000 requested
    // slots (131,072), but no receivers, spectra or rates: receivers() and transmitters() are
    // 0 until setReceivers and setTransmitters.
    explicit Velmor(QObject* parent = nullptr);
    // Stops, detaches the transmit buffers from the attached channels, then deletes what the
    // engine owns. Attached channels are not deleted.
    ~Velmor() override;

    // receiver in [0, number of blankers): the engine thread switches that blanker before its
    // next block (a change resets it); otherwise a warning. The last request counts.
    void setNoiseBlancer(bool enable, int receiver) override;
    // count in [1, MaxReceivers] and stopped: count receivers, each with rates 1.0 and
    // 48000.0 Hz; spectra new at the default size; existing buffers, blankers and channel
    // lists kept. Otherwise a debug line and nothing changes.
    void setReceivers(int count) override;
    int receivers() override;
    // count in [1, MaxTransmitters], also while running: count transmit buffers; new ones
    // have 2 x txRate requested slots (at most MaxTxCapacity). A buffer that goes is first
    // taken from the channels of the receiver with its index (setTxBuffer(nullptr)).
    void setTransmitters(int count) override;
    int transmitters() override;
    // Starts the spectra, the receiver threads and the engine thread; nothing when running.
    void start() override;
    // Stops and joins every thread of the engine; nothing when stopped. Not from one of them.
    void stop() override;
    bool isRunning() override;
    // Hands channel the receiver's rates, the transmit rate and transmit buffer receiver
    // (pre-fill 0.2 s at txRate), then attaches it. Nothing for a null channel or a receiver
    // without a receiver thread or a transmit buffer; a warning and nothing for a channel
    // attached to another receiver (its ring would get two producers).
    void addChannel(DspChannelAbstract* channel, int receiver) override;
    // Detaches channel from the receiver that holds it; false when none does.
    bool removeChannel(DspChannelAbstract* channel) override;
    // receiver < 0: every receiver; in range: that one; above: nothing. Any value, Hz.
    void setSrcSampleRate(int receiver, double rate) override;
    // 0.0 outside [0, receivers).
    double srcSampleRate(int receiver) override;
    void setDstSampleRate(int receiver, double rate) override;
    double dstSampleRate(int receiver) override;
    // Any value, Hz; decides later transmit buffers' capacity and addChannel's pre-fill.
    void setTxSampleRate(double rate) override;
    double txSampleRate() override;
    // DspSpectrum::setSize on every receive spectrum, then on every transmit spectrum.
    void setSpectrumSize(int size) override;
    // Size of the first receive spectrum; 0 when there is none.
    int spectrumSize() override;
    // setCwPitch(hz) on every channel attached at this moment.
    void setCwPitch(double hz) override;
    // Running and receiver in range: the latest dB spectrum (length = spectrumSize()).
    // Otherwise data is untouched.
    void readSpectrumRx(int receiver, float* data, int length) override;
    void readSpectrumTx(int receiver, float* data, int length) override;
    void readSpectrumBs(int receiver, float* data, int length) override;
    // Driver thread. Running, index in range and length samples free: copies length samples
    // from rx (tx unused) and returns true; length 0 gives true. A block that does not fit
    // (a negative length included) is dropped with a debug line; a null rx is refused. False
    // whenever nothing was stored.
    bool callbackRx(Zelvaro::complex<double>* rx, Zelvaro::complex<double>* tx, int length,
                    int index) override;
    // Driver thread. Running, index in range, tx not null and length >= 0: fills tx with
    // length samples of transmit buffer index (zeros while it pre-fills or runs short) and
    // returns true; otherwise false, tx untouched.
    bool callbackTx(Zelvaro::complex<double>* rx, Zelvaro::complex<double>* tx, int length,
                    int index) override;
    bool callbackBs(Zelvaro::complex<double>* rx, Zelvaro::complex<double>* tx, int length,
                    int index) override;

protected:
    // The engine thread: drains every input buffer whole, zeroes non-finite samples, blanks,
    // and feeds the receiver's spectrum and fan-out thread; sleeps at most 10 ms per pass.
    void run() override;

private slots:
    // Relay a receiver thread's signals with its index (never fired: they are never emitted).
    void onReadyAudio(int channel);
    void onSmeter(int channel, Real value);

private:
    friend struct VelmorProbe; // test-only access to the spectra, receiver threads and buffers

    // Gives every channel attached to receiver index setTxBuffer(nullptr). Control thread.
    void detachTxBuffer(int index);
    // Index of the receiver thread that sent the current signal, or -1.
    int senderReceiver() const;

    std::atomic<bool> running; // the engine runs; set before threads start, cleared before joins
    std::atomic<bool> configured; // receiver structures complete; false until setReceivers
    QVector<double> srcSampleRates; // input (IQ) rate per receiver, Hz
    QVector<double> dstSampleRates; // audio rate per receiver, Hz
    double txRate; // the engine's transmit rate, Hz
    std::unique_ptr<QMutex> rxMutex; // receiver structures against callbackRx
    std::unique_ptr<QMutex> txMutex; // transmit buffers and spectra against callbackTx
    std::vector<std::unique_ptr<DspSpectrum>> rxSpectra; // one spectrum thread per receiver
    std::vector<std::unique_ptr<DspSpectrum>> txSpectra; // one per transmitter, never started
    QSignalMapper* rxMapper; // child: a spectrum's readyRead -> spectrumRxChanged(receiver)
    QSignalMapper* txMapper; // child: holds the transmit spectra's indices
    std::vector<std::unique_ptr<DspReceiver>> dspReceivers; // one fan-out thread per receiver
    std::vector<std::unique_ptr<SmartBuffer>> inputBuffers; // driver input, 2,097,152 each
    std::vector<std::unique_ptr<SmartBufferEvent>> txBuffers; // one per transmitter
    QVector<NoiseBlanker64f> noiseBlankers; // one per receiver; used by the engine thread
    // Per blanker: -1 nothing pending, else the switch setNoiseBlancer asked for, which the
    // engine thread (or setReceivers, while stopped) applies before the next block.
    std::unique_ptr<std::atomic<int>[]> blankerRequests;
};
