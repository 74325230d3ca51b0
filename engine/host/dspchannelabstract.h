// The host's interface of one demodulation channel. The host calls the 38 operations by their
// position in the virtual table, so their order after QObject's own virtual functions is
// fixed; never reorder, insert or remove one.
// Threads: inputBuffer is asked for by the receiver thread that fills the ring; process runs on
// the host thread that drains it (one at a time); transmit on the host thread that transmits;
// the other operations on the host's control thread, while process and transmit may run.
#pragma once

#include "blocks/complex.h"
#include "engine/smartbufferevent.h"
#include "engine/spscring.h"
#include "plugin/host/hosttypes.h"

#include <QObject>

#include <memory>

class ChannelSinkAbstract;

class DspChannelAbstract : public QObject
{
    Q_OBJECT

public:
    explicit DspChannelAbstract(QObject* parent = nullptr) : QObject(parent) {}

    // 1. Start delivering audio and level to sink.
    virtual void start(ChannelSinkAbstract* sink) = 0;
    // 2. Stop delivering.
    virtual void stop() = 0;
    // 3. Started and not stopped.
    virtual bool isRunning() = 0;
    // 4. The input ring, which the receiver thread fills.
    virtual SpscRing* inputBuffer() = 0;
    // 5. The transmit buffer handed in by the engine (null until then).
    virtual SmartBufferEvent* txBuffer() = 0;
    // 6. The IQ tap, shared with the host: a copy of every raw input block.
    virtual std::shared_ptr<SmartBufferEvent> iqBuffer() = 0;
    // 7. Take the engine's transmit buffer.
    virtual void setTxBuffer(SmartBufferEvent* buffer) = 0;
    // 8. Modulate one block of count samples of host audio at 48,000 Hz.
    virtual void transmit(Zelvaro::complex<double>* audio, int count) = 0;
    // 9. Clear the transmit state.
    virtual void resetTx() = 0;
    // 10. Pre-fill of the transmit buffer, ms.
    virtual void setTxLatency(ushort ms) = 0;
    // 11-12. Input (IQ) rate, Hz.
    virtual void setSrcSampleRate(double hz) = 0;
    virtual double srcSampleRate() = 0;
    // 13-14. Audio rate, Hz.
    virtual void setDstSampleRate(double hz) = 0;
    virtual double dstSampleRate() = 0;
    // 15-16. Transmit rate, Hz: the setter is accepted and ignored, the channel derives it.
    virtual void setTxSampleRate(double hz) = 0;
    virtual double txSampleRate() = 0;
    // 17-18. Demodulation mode (DemodulationMode).
    virtual void setMode(int mode) = 0;
    virtual int mode() = 0;
    // 19-20. AGC level, dB.
    virtual void setAgcLevel(double db) = 0;
    virtual double agcLevel() = 0;
    // 21-22. AGC maximum gain, dB.
    virtual void setAgcMaxGain(double db) = 0;
    virtual double agcMaxGain() = 0;
    // 23-24. AGC on or off.
    virtual void setAgcEnabled(bool enable) = 0;
    virtual bool isAgcEnabled() = 0;
    // 25-26. AGC speed.
    virtual void setAgcMode(int agcMode) = 0;
    virtual int agcMode() = 0;
    // 27-28. Automatic notch on or off.
    virtual void setAutoNotch(bool enable) = 0;
    virtual bool autoNotch() = 0;
    // 29-30. Volume.
    virtual void setVolume(double volume) = 0;
    virtual double volume() = 0;
    // 31-32. Tuning offset, Hz.
    virtual void setFrequency(double hz) = 0;
    virtual double frequency() = 0;
    // 33-35. Channel filter edges, Hz.
    virtual void setFilter(double low, double high) = 0;
    virtual double filterLow() = 0;
    virtual double filterHigh() = 0;
    // 36-37. CW pitch, Hz.
    virtual void setCwPitch(double hz) = 0;
    virtual double cwPitch() = 0;
    // 38. Drain the input ring through the receive chain.
    virtual void process() = 0;

signals:
    // Never emitted by this system; audio and level leave a channel through its sink.
    void readyRead();
    void smeter(Real value);
};
