// The host's interface of one engine: a thread object with five signals and 25 operations. The
// host calls the operations by their position in the virtual table, so their order after
// QThread's own virtual functions (QObject's, then run) is fixed; never reorder, insert or
// remove one. Only spectrumRxChanged is ever emitted.
#pragma once

#include "blocks/complex.h"
#include "plugin/host/hosttypes.h"

#include <QThread>

class DspChannelAbstract;

class VelmorAbstract : public QThread
{
    Q_OBJECT

public:
    explicit VelmorAbstract(QObject* parent = nullptr) : QThread(parent) {}

    // 1. Impulse noise blanker of one receiver on or off.
    virtual void setNoiseBlancer(bool enable, int receiver) = 0;
    // 2-3. Number of receivers.
    virtual void setReceivers(int count) = 0;
    virtual int receivers() = 0;
    // 4-5. Number of transmitters.
    virtual void setTransmitters(int count) = 0;
    virtual int transmitters() = 0;
    // 6-8. Start all threads; stop and join them; the running flag.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() = 0;
    // 9-10. Attach a channel to a receiver; detach it.
    virtual void addChannel(DspChannelAbstract* channel, int receiver) = 0;
    virtual bool removeChannel(DspChannelAbstract* channel) = 0;
    // 11-12. Input (IQ) rate of a receiver, Hz.
    virtual void setSrcSampleRate(int receiver, double rate) = 0;
    virtual double srcSampleRate(int receiver) = 0;
    // 13-14. Audio rate of a receiver, Hz.
    virtual void setDstSampleRate(int receiver, double rate) = 0;
    virtual double dstSampleRate(int receiver) = 0;
    // 15-16. The engine's transmit rate, Hz.
    virtual void setTxSampleRate(double rate) = 0;
    virtual double txSampleRate() = 0;
    // 17-18. FFT size of the spectra.
    virtual void setSpectrumSize(int size) = 0;
    virtual int spectrumSize() = 0;
    // 19. CW pitch of every attached channel, Hz.
    virtual void setCwPitch(double hz) = 0;
    // 20-22. Copy a receiver's dB spectrum (length values); the other two do nothing.
    virtual void readSpectrumRx(int receiver, float* data, int length) = 0;
    virtual void readSpectrumTx(int receiver, float* data, int length) = 0;
    virtual void readSpectrumBs(int receiver, float* data, int length) = 0;
    // 23. The driver pushes length receive samples from rx for receiver index.
    virtual bool callbackRx(Zelvaro::complex<double>* rx, Zelvaro::complex<double>* tx,
                            int length, int index) = 0;
    // 24. The driver pulls length transmit samples into tx for transmitter index.
    virtual bool callbackTx(Zelvaro::complex<double>* rx, Zelvaro::complex<double>* tx,
                            int length, int index) = 0;
    // 25. Returns false.
    virtual bool callbackBs(Zelvaro::complex<double>* rx, Zelvaro::complex<double>* tx,
                            int length, int index) = 0;

signals:
    // A new dB spectrum of receiver can be read with readSpectrumRx.
    void spectrumRxChanged(int receiver);
    // Never emitted.
    void spectrumTxChanged(int receiver);
    void spectrumBsChanged(int receiver);
    // Relayed from a receiver thread's signals, which are never emitted.
    void audioOutChanged(int receiver, int channel);
    void smeter(int receiver, int channel, Real dbm);
};
