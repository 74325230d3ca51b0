/*
 * Runs the thread that fans one sample stream out to the attached channels. Samples queued in
 * input are copied to work, then to the ring of each channel with room. The running flag, switched
 * by start and stop, governs the loop, and channelsMutex keeps the list unchanged during a
 * hand-out.
 */
#include "engine/dspreceiver.h"

#include "engine/host/dspchannelabstract.h"
#include "engine/spscring.h"

#include <QDebug>
#include <QMutexLocker>

#include <algorithm>

namespace {
constexpr uint bufferCapacity = 2097152;
constexpr uint minimumBlock = 50;
constexpr uint maximumBlock = 16384;
} // namespace

DspReceiver::DspReceiver()
    : QThread(nullptr), running(false), input(0), work(maximumBlock)
{
    input.resize(bufferCapacity);
}

DspReceiver::~DspReceiver()
{
    stop();
}

void DspReceiver::run()
{
    process();
}

void DspReceiver::process()
{
    while (running.load()) {
        while (input.available() >= minimumBlock) {
            // A backlog of 40,000 samples goes out as 16,384, 16,384 and 7,232.
            const uint n = std::min(input.available(), maximumBlock);
            if (!input.read(work.data(), n))
                break;
            QMutexLocker lock(&channelsMutex);
            for (DspChannelAbstract* ch : qAsConst(channels)) {
                SpscRing* ring = ch->inputBuffer();
                // A full ring loses the whole block for that channel alone; the thread never waits
                // for a slow channel.
                if (ring && ring->freeSpace() >= n)
                    ring->write(work.data(), n);
                else
                    qDebug() << Q_FUNC_INFO << "Skip bytes:" << n;
            }
        }
        // Also with 1 to 49 samples queued: a bounded sleep that the next write ends, not a spin.
        input.waitFor(minimumBlock);
    }
}

void DspReceiver::start()
{
    if (running.exchange(true))
        return;
    // Emptied while no thread reads it; running is already true, or process would return at once.
    input.reset();
    QThread::start(QThread::HighPriority);
}

void DspReceiver::stop()
{
    if (!running.exchange(false))
        return;
    quit();
    wait();
}

void DspReceiver::addChannel(DspChannelAbstract* ch)
{
    if (!ch)
        return;
    QMutexLocker lock(&channelsMutex);
    // A channel listed twice would receive each block twice.
    if (!channels.contains(ch))
        channels.append(ch);
}

bool DspReceiver::removeChannel(DspChannelAbstract* ch)
{
    if (!ch)
        return false;
    QMutexLocker lock(&channelsMutex);
    return channels.removeOne(ch);
}

void DspReceiver::setCwPitch(double hz)
{
    // Under the lock, so that no channel is detached (and deleted) during the walk.
    QMutexLocker lock(&channelsMutex);
    for (DspChannelAbstract* ch : qAsConst(channels))
        ch->setCwPitch(hz);
}

SmartBuffer* DspReceiver::buffer()
{
    return &input;
}
