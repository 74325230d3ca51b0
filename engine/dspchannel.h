// DspChannel: one demodulation channel, the threaded shell around its receive chain and
// transmit path. It holds the interface, the settings, the rings, the sink and the two locks.
//
// Threads (see DspChannelAbstract): process on one host thread at a time; the receiver thread
// fills inputBuffer(); transmit on the host thread that transmits; everything else on the
// host's control thread. mutex serialises the receive-side setters, start, setAutoNotch and
// each block of process; txMutex serialises transmit, resetTx, setTxLatency and the
// transmit-side parts of setSrcSampleRate and start, so transmit never waits for a receive
// block. Lock order: mutex before txMutex. The sink is called with mutex held.
#pragma once

#include "engine/host/dspchannelabstract.h"
#include "engine/receivechain.h"
#include "engine/smartbufferevent.h"
#include "engine/spscring.h"
#include "engine/transmitpath.h"

#include <atomic>
#include <memory>
#include <mutex>

class ChannelSinkAbstract;

class DspChannel : public DspChannelAbstract
{
    Q_OBJECT

public:
    // Capacity of the input ring and of the IQ tap, samples.
    static constexpr uint InputCapacity = 2097152;
    static constexpr int TapCapacity = 16384;

    // parent is not used: the channel has no Qt parent, only the host deletes it.
    explicit DspChannel(QObject* parent = nullptr);
    ~DspChannel() override;

    // Control thread. start takes the first sink only; stop only clears running.
    void start(ChannelSinkAbstract* sink) override;
    void stop() override;
    bool isRunning() override;

    // Receiver thread (producer) and process thread (consumer) share it.
    SpscRing* inputBuffer() override;
    SmartBufferEvent* txBuffer() override;
    std::shared_ptr<SmartBufferEvent> iqBuffer() override;
    void setTxBuffer(SmartBufferEvent* buffer) override;
    // Transmit thread. Modulates count samples of 48,000 Hz audio into the transmit buffer.
    void transmit(Zelvaro::complex<double>* audio, int count) override;
    void resetTx() override;
    // Pre-fill of the transmit buffer, ms, clamped to [50, 900].
    void setTxLatency(ushort ms) override;

    void setSrcSampleRate(double hz) override;
    double srcSampleRate() override;
    void setDstSampleRate(double hz) override;
    double dstSampleRate() override;
    // Ignored: the transmit rate follows the input rate.
    void setTxSampleRate(double hz) override;
    double txSampleRate() override;

    void setMode(int mode) override;
    int mode() override;
    void setAgcLevel(double db) override;
    double agcLevel() override;
    void setAgcMaxGain(double db) override;
    double agcMaxGain() override;
    void setAgcEnabled(bool enable) override;
    bool isAgcEnabled() override;
    void setAgcMode(int agcMode) override;
    int agcMode() override;
    void setAutoNotch(bool enable) override;
    bool autoNotch() override;
    // Linear gain 10^(volume / 30), silence at or below -59.9 and for a gain that is not finite.
    void setVolume(double volume) override;
    double volume() override;
    void setFrequency(double hz) override;
    double frequency() override;
    void setFilter(double low, double high) override;
    double filterLow() override;
    double filterHigh() override;
    // Pitch clamped to [300, 1500] Hz.
    void setCwPitch(double hz) override;
    double cwPitch() override;

    // Process thread. Drains the input ring in blocks of 50 to 16,384 samples.
    void process() override;

private:
    friend struct DspChannelProbe; // test-only access to the chain, the path and the locks

    // The control side's hold of mutex (setters, start, the notch). process lets a waiting
    // holder in before its next block, so a setter waits for one block at most even while
    // process drains a long backlog.
    class ControlLock
    {
    public:
        explicit ControlLock(DspChannel& channel);
        ~ControlLock();
        ControlLock(const ControlLock&) = delete;
        ControlLock& operator=(const ControlLock&) = delete;

    private:
        DspChannel& c;
    };

    // Under mutex: derives the transmit rate from the input rate and re-configures the
    // transmit side, with the transmit resampler's design made before the locks.
    void updateTxSampleRate(double inputRate, std::unique_ptr<Resampler64f::Design>& design);

    std::atomic<ChannelSinkAbstract*> sink_;   // not owned; set by start
    std::atomic<bool> running_;
    std::atomic<double> srcSampleRate_;        // Hz
    std::atomic<double> dstSampleRate_;        // Hz
    std::atomic<double> txSampleRate_;         // Hz, derived
    std::atomic<bool> agcEnabled_;
    std::atomic<double> agcLevel_;             // dB, as last passed
    std::atomic<double> agcMaxGain_;           // dB, as last passed
    std::atomic<double> filterLow_;            // Hz
    std::atomic<double> filterHigh_;           // Hz
    std::atomic<double> volume_;               // as last passed
    std::atomic<double> frequency_;            // Hz
    std::atomic<int> mode_;                    // DemodulationMode
    std::atomic<int> agcMode_;
    std::atomic<double> cwPitch_;              // Hz, clamped
    std::atomic<int> controlWaiting;           // ControlLocks held or waiting for mutex
    SpscRing inputRing;
    std::atomic<SmartBufferEvent*> txBuffer_;  // not owned; the engine's
    TransmitPath tx;                           // txWork and the transmit blocks
    ReceiveChain rx;                           // the receive blocks, work, output, volume
    std::shared_ptr<SmartBufferEvent> iqTap;
    std::mutex mutex;                          // receive side, per block
    std::mutex txMutex;                        // transmit side
};
