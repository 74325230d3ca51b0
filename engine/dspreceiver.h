// The receiver fan-out thread: takes one receiver's IQ stream out of its buffer in blocks of
// 50 to 16,384 samples and copies every block into the input ring of each attached channel.
#pragma once

#include "blocks/complex.h"
#include "engine/smartbuffer.h"
#include "plugin/host/hosttypes.h"

#include <QList>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <vector>

class DspChannelAbstract;

class DspReceiver : public QThread
{
    Q_OBJECT

public:
    // No QObject parent; stopped, no channels, an empty buffer of 2,097,152 samples.
    DspReceiver();
    // Stops the thread if it still runs, then releases the list, the block and the buffer.
    ~DspReceiver() override;

    // Receiver thread: the distribution loop, until stop. While fewer than 50 samples are
    // queued it sleeps on the buffer (at most 10 ms, woken by the next write). Once stopped it
    // still hands out what it is draining, down to fewer than 50 queued samples.
    void process();
    // Control thread. When stopped: empties the buffer and starts the thread at high
    // priority. Nothing when running.
    void start();
    // Control thread. When running: ends the thread and returns once it has finished (at
    // most one 10 ms wait after the buffer has run below 50 samples). Nothing when stopped.
    void stop();
    // Control thread, also while running. Appends ch to the channels fed, unless it is null
    // or already attached.
    void addChannel(DspChannelAbstract* ch);
    // Control thread, also while running. Detaches ch: false when it is null or not attached.
    // Once it returns the thread no longer touches ch, so the host may delete it.
    bool removeChannel(DspChannelAbstract* ch);
    // Control thread. Passes hz (Hz) to setCwPitch of every attached channel, in order.
    void setCwPitch(double hz);
    // The buffer the engine thread writes this receiver's blocks into (its single producer).
    SmartBuffer* buffer();

signals:
    // Never emitted; the engine connects them.
    void rearyRead(int channel);
    void smeter(int channel, Real value);

protected:
    void run() override;

private:
    std::atomic<bool> running; // the thread's run flag
    SmartBuffer input; // the receiver's input from the engine thread, returned by buffer()
    std::vector<Zelvaro::complex<double>> work; // the block being distributed, 16,384 samples
    QList<DspChannelAbstract*> channels; // attached channels, in the order attached
    // Guards channels: the thread holds it while it hands one block to the list, never
    // while it waits on the buffer; the control thread holds it to change or walk the list.
    QMutex channelsMutex;

public:
    // Control thread. Calls f(channel) for every attached channel, in order, with the list
    // locked: no channel is detached (and deleted by the host) during the walk.
    template <typename F>
    void forEachChannel(F f)
    {
        QMutexLocker lock(&channelsMutex);
        for (DspChannelAbstract* ch : qAsConst(channels))
            f(ch);
    }
};
