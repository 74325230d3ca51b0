/*
 * Carries sample blocks between the host's callbacks, one engine thread and the receivers.
 * callbackRx queues input in a ring per receiver; run drains each ring, zeroes non-finite samples,
 * applies the noise blanker and hands the result to the spectrum and the receiver of the same
 * index. In the other direction, channels fill the transmit rings that callbackTx reads. run walks
 * the per-receiver lists without a lock, so setReceivers works only while stopped, and start comes
 * after it. Signals from receivers and spectra are turned back into indices before they reach the
 * host.
 */
#include "engine/velmor.h"

#include "blocks/log.h"
#include "engine/dspreceiver.h"
#include "engine/dspspectrum.h"
#include "engine/host/dspchannelabstract.h"
#include "engine/smartbuffer.h"
#include "engine/smartbufferevent.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSignalMapper>

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using cd = Zelvaro::complex<double>;

// Also the length of run's work block: run takes everything queued in one read, so the block must
// be able to hold a full ring.
constexpr uint inputCapacity = 2097152;
constexpr double defaultTxRate = 48000.0;
constexpr int reportIntervalMs = 1000;

// v truncated toward zero into [0, max]; NaN and negatives give 0. Defined for every double,
// unlike a plain cast.
template <typename T>
T clampedTruncation(double v)
{
    const double max = double(std::numeric_limits<T>::max());
    // Negated so that a NaN, which fails every comparison, ends here too.
    if (!(v > 0.0))
        return 0;
    // The test is >= because the double nearest to a 64-bit maximum lies above it, where the cast
    // would be undefined. Inside the range 9600.7 gives 9600.
    if (v >= max)
        return std::numeric_limits<T>::max();
    return T(v);
}

// Requested slots of a transmit buffer: two seconds at rate, at most maxTxCapacity, so that a
// rate of 1e300 asks for 256 MB rather than 32 GB.
int txCapacity(double rate)
{
    // 48000 Hz asks for 96000 slots, which the ring rounds up to 131072; a NaN, zero or negative
    // rate asks for none.
    return std::min(clampedTruncation<int>(2.0 * rate), Velmor::MaxTxCapacity);
}

// Pre-fill level of a transmit buffer: 0.2 s at rate.
uint txPrefill(double rate)
{
    return clampedTruncation<uint>(0.2 * rate);
}

// Replaces every sample with a NaN or infinite part by (0, 0); returns how many it replaced.
// One such sample would otherwise lodge in the state of every channel's filters and loops.
uint64_t zeroNonFinite(cd* x, uint n)
{
    uint64_t replaced = 0;
    for (uint i = 0; i < n; ++i) {
        if (!std::isfinite(x[i].re) || !std::isfinite(x[i].im)) {
            x[i] = cd();
            ++replaced;
        }
    }
    return replaced;
}

// The slot that turns a spectrum's readyRead into the mapper's lookup of its sender.
void (QSignalMapper::*const mapSlot)() = &QSignalMapper::map;

// The mapper's integer signal (renamed in Qt 5.15, the old name deprecated there).
#if QT_VERSION >= QT_VERSION_CHECK(5, 15, 0)
void (QSignalMapper::*const mappedInt)(int) = &QSignalMapper::mappedInt;
#else
void (QSignalMapper::*const mappedInt)(int) = QOverload<int>::of(&QSignalMapper::mapped);
#endif

} // namespace

Velmor::Velmor(QObject* parent)
    : VelmorAbstract(parent),
      running(false),
      configured(false),
      txRate(defaultTxRate),
      rxMutex(new QMutex),
      txMutex(new QMutex),
      rxMapper(new QSignalMapper(this)),
      txMapper(new QSignalMapper(this)),
      blankerRequests(new std::atomic<int>[1])
{
    // A mapper emits the index stored for the spectrum that signalled, so these two connections
    // last for the object's life and only the mappings change with the counts.
    connect(rxMapper, mappedInt, this, &VelmorAbstract::spectrumRxChanged);
    connect(txMapper, mappedInt, this, &VelmorAbstract::spectrumTxChanged);
    // One input ring, transmit ring and blanker exist from the start, but no receiver or spectrum.
    // configured stays false, so run idles until setReceivers has built them.
    inputBuffers.emplace_back(new SmartBuffer(inputCapacity));
    txBuffers.emplace_back(new SmartBufferEvent(txCapacity(txRate)));
    noiseBlankers.resize(1);
    // -1 means no switch is pending; 0 and 1 ask for off and on.
    blankerRequests[0].store(-1);
}

Velmor::~Velmor()
{
    // run uses the rings, spectra and receivers without a lock, so its thread must have ended
    // before they are destroyed.
    stop();
    // Channels keep a plain pointer to their transmit buffer: take it from them first, so a
    // later transmit finds no buffer instead of freed memory.
    for (int i = 0; i < int(txBuffers.size()); ++i)
        detachTxBuffer(i);
    // The receivers may go only now, since detachTxBuffer reaches the channels through them.
    rxSpectra.clear();
    txSpectra.clear();
    dspReceivers.clear();
    inputBuffers.clear();
    txBuffers.clear();
}

void Velmor::setNoiseBlancer(bool enable, int receiver)
{
    // blankerRequests has one entry per blanker, so this test bounds both. A second call before
    // the engine takes the first overwrites it: the last one wins.
    if (receiver < 0 || receiver >= noiseBlankers.size()) {
        qWarning() << Q_FUNC_INFO << "Error receiver value:" << receiver << "Max in class:"
                   << noiseBlankers.size();
        return;
    }
    // The engine thread may be blanking with it right now: it applies the switch between
    // blocks.
    blankerRequests[receiver].store(enable ? 1 : 0);
}

void Velmor::setReceivers(int count)
{
    if (running.load()) {
        LOG_DEBUG << "(" << count << ") Can't set parameter when Velmor running!";
        return;
    }
    if (count < 1 || count > MaxReceivers) {
        LOG_DEBUG << "(" << count << ") Incorrect input parameter!";
        return;
    }
    // A callbackRx that saw running as true just before a stop may still be using an input ring;
    // the lock makes the two take turns.
    QMutexLocker lock(rxMutex.get());
    configured.store(false);

    // The engine thread has ended: switches still pending are applied here, before the
    // blankers that stay keep their state and the new ones start at their defaults.
    for (int i = 0; i < noiseBlankers.size(); ++i) {
        const int request = blankerRequests[i].exchange(-1);
        if (request >= 0)
            noiseBlankers[i].setEnabled(request != 0);
    }
    noiseBlankers.resize(count);
    // Atomics cannot be moved, so the array is built anew rather than resized. Nothing is lost,
    // because the loop above has already taken every pending request.
    std::unique_ptr<std::atomic<int>[]> requests(new std::atomic<int>[size_t(count)]);
    for (int i = 0; i < count; ++i)
        requests[i].store(-1);
    blankerRequests = std::move(requests);

    // Growing and trimming happen at the back, so a receiver that stays keeps its index, its ring
    // and the samples queued there.
    while (int(inputBuffers.size()) < count)
        inputBuffers.emplace_back(new SmartBuffer(inputCapacity));
    while (int(inputBuffers.size()) > count)
        inputBuffers.pop_back();

    // The rates of receivers that stay are reset as well, so they have to be set again after this
    // call and before addChannel.
    srcSampleRates.fill(1.0, count);
    dstSampleRates.fill(48000.0, count);

    // The mappings are removed while all the old spectra still exist, then set again from 0 to
    // count - 1 for the final list.
    for (const auto& spectrum : rxSpectra)
        rxMapper->removeMappings(spectrum.get());
    while (int(rxSpectra.size()) > count)
        rxSpectra.pop_back();
    while (int(rxSpectra.size()) < count) {
        rxSpectra.emplace_back(new DspSpectrum);
        // Only new spectra are connected: a second connection on one that stays would announce
        // each of its blocks twice.
        connect(rxSpectra.back().get(), &DspSpectrum::readyRead, rxMapper, mapSlot);
    }
    for (int i = 0; i < count; ++i)
        rxMapper->setMapping(rxSpectra[size_t(i)].get(), i);

    // Receivers that stay are disconnected here and connected again below with the new ones, so
    // each ends with exactly one connection per signal.
    for (const auto& receiver : dspReceivers) {
        disconnect(receiver.get(), &DspReceiver::rearyRead, this, &Velmor::onReadyAudio);
        disconnect(receiver.get(), &DspReceiver::smeter, this, &Velmor::onSmeter);
    }
    while (int(dspReceivers.size()) > count)
        dspReceivers.pop_back();
    while (int(dspReceivers.size()) < count)
        dspReceivers.emplace_back(new DspReceiver);
    for (const auto& receiver : dspReceivers) {
        connect(receiver.get(), &DspReceiver::rearyRead, this, &Velmor::onReadyAudio);
        connect(receiver.get(), &DspReceiver::smeter, this, &Velmor::onSmeter);
    }

    // Set last, when every per-receiver list has count entries: run touches no input before it
    // reads true.
    configured.store(true);
}

int Velmor::receivers()
{
    QMutexLocker lock(rxMutex.get());
    // Gives 0 until setReceivers has succeeded, although one input ring exists from construction.
    return int(rxSpectra.size());
}

void Velmor::setTransmitters(int count)
{
    if (count < 1 || count > MaxTransmitters) {
        LOG_DEBUG << "(" << count << ") Incorrect input parameter!";
        return;
    }
    // Unlike setReceivers this may run while the engine does; the lock keeps callbackTx from
    // reading a ring that is being removed.
    QMutexLocker lock(txMutex.get());

    for (const auto& spectrum : txSpectra)
        txMapper->removeMappings(spectrum.get());
    while (int(txSpectra.size()) > count)
        txSpectra.pop_back();
    while (int(txSpectra.size()) < count)
        txSpectra.emplace_back(new DspSpectrum);
    for (int i = 0; i < count; ++i)
        txMapper->setMapping(txSpectra[size_t(i)].get(), i);

    // New rings are sized for the txRate in force now. Existing ones keep their size when the rate
    // changes.
    while (int(txBuffers.size()) < count)
        txBuffers.emplace_back(new SmartBufferEvent(txCapacity(txRate)));
    while (int(txBuffers.size()) > count) {
        // The channels must drop their plain pointer before the ring behind it is destroyed.
        detachTxBuffer(int(txBuffers.size()) - 1);
        txBuffers.pop_back();
    }
}

int Velmor::transmitters()
{
    QMutexLocker lock(txMutex.get());
    return int(txSpectra.size());
}

void Velmor::start()
{
    if (running.load())
        return;
    // Set before the thread starts, because run tests it first and would otherwise return at once.
    running.store(true);
    for (const auto& spectrum : rxSpectra)
        spectrum->start();
    for (const auto& receiver : dspReceivers)
        receiver->start();
    QThread::start(QThread::HighPriority);
}

void Velmor::stop()
{
    if (!running.load())
        return;
    // The callbacks refuse new blocks from here on, and run leaves its loop at its next test.
    // Until wait returns, run may still finish a pass into spectra and receivers that have been
    // stopped.
    running.store(false);
    for (const auto& spectrum : rxSpectra)
        spectrum->stop();
    for (const auto& receiver : dspReceivers)
        receiver->stop();
    wait();
}

bool Velmor::isRunning()
{
    return running.load();
}

void Velmor::addChannel(DspChannelAbstract* channel, int receiver)
{
    // A channel uses the transmit ring with its receiver's index, so receiver 1 accepts channels
    // only once there are at least two transmitters.
    if (!channel || receiver < 0 || receiver >= int(dspReceivers.size())
        || receiver >= int(txBuffers.size()))
        return;
    // A channel's input ring takes one producer: a channel still attached to another receiver
    // is refused, not fed twice.
    for (int i = 0; i < int(dspReceivers.size()); ++i) {
        bool held = false;
        // A channel already on the requested receiver passes this check and is configured again
        // below.
        dspReceivers[size_t(i)]->forEachChannel(
            [&](DspChannelAbstract* attached) { held = held || attached == channel; });
        if (held && i != receiver) {
            LOG_WARNING << " Channel already attached to receiver" << i;
            return;
        }
    }
    // The rate setters only store values; a channel gets them here, so they must be set
    // beforehand. Attaching comes last because a running receiver may feed the channel from then
    // on.
    channel->setSrcSampleRate(srcSampleRates[receiver]);
    channel->setDstSampleRate(dstSampleRates[receiver]);
    channel->setTxSampleRate(txRate);
    SmartBufferEvent* buffer = txBuffers[size_t(receiver)].get();
    const uint prefill = txPrefill(txRate);
    // At 48000 Hz prefill is 9600. On a fresh ring the upper level becomes 0 + 9600, then
    // setThreshold moves the threshold to 9600 and carries that distance along, to 19200. Reads
    // give zeros until more than 9600 samples, 0.2 s, are queued.
    buffer->setUpperLevel(prefill);
    buffer->setThreshold(prefill);
    channel->setTxBuffer(buffer);
    dspReceivers[size_t(receiver)]->addChannel(channel);
}

bool Velmor::removeChannel(DspChannelAbstract* channel)
{
    if (!channel)
        return false;
    // addChannel keeps a channel on one receiver at most, so the first receiver that reports a
    // removal ends the search.
    for (const auto& receiver : dspReceivers) {
        if (receiver->removeChannel(channel))
            return true;
    }
    return false;
}

void Velmor::setSrcSampleRate(int receiver, double rate)
{
    // A negative index sets the rate of every receiver, and one past the end is ignored.
    if (receiver < 0)
        srcSampleRates.fill(rate);
    else if (receiver < srcSampleRates.size())
        srcSampleRates[receiver] = rate;
}

double Velmor::srcSampleRate(int receiver)
{
    // Here a negative index does not mean all receivers: it gives 0.0, like one past the end.
    return receiver >= 0 && receiver < srcSampleRates.size() ? srcSampleRates[receiver] : 0.0;
}

void Velmor::setDstSampleRate(int receiver, double rate)
{
    if (receiver < 0)
        dstSampleRates.fill(rate);
    else if (receiver < dstSampleRates.size())
        dstSampleRates[receiver] = rate;
}

double Velmor::dstSampleRate(int receiver)
{
    return receiver >= 0 && receiver < dstSampleRates.size() ? dstSampleRates[receiver] : 0.0;
}

void Velmor::setTxSampleRate(double rate)
{
    txRate = rate;
}

double Velmor::txSampleRate()
{
    return txRate;
}

void Velmor::setSpectrumSize(int size)
{
    // Reaches only the spectra that exist now; those created by a later setReceivers or
    // setTransmitters are not given this size.
    for (const auto& spectrum : rxSpectra)
        spectrum->setSize(size);
    for (const auto& spectrum : txSpectra)
        spectrum->setSize(size);
}

int Velmor::spectrumSize()
{
    return rxSpectra.empty() ? 0 : rxSpectra.front()->size();
}

void Velmor::setCwPitch(double hz)
{
    for (const auto& receiver : dspReceivers)
        receiver->setCwPitch(hz);
}

void Velmor::readSpectrumRx(int receiver, float* data, int length)
{
    // While stopped, or for an index out of range, data is left as it was, so the caller cannot
    // take its content for a new spectrum.
    if (!running.load())
        return;
    if (receiver < 0 || receiver >= int(rxSpectra.size()))
        return;
    rxSpectra[size_t(receiver)]->read(data, length);
}

void Velmor::readSpectrumTx(int, float*, int) {}

void Velmor::readSpectrumBs(int, float*, int) {}

bool Velmor::callbackRx(cd* rx, cd*, int length, int index)
{
    if (!running.load())
        return false;
    // run does not take this lock, so the host's thread is not held up by the engine's processing.
    QMutexLocker lock(rxMutex.get());
    if (index < 0 || index >= int(inputBuffers.size()))
        return false;
    SmartBuffer* input = inputBuffers[size_t(index)].get();
    // Unsigned, so that a negative length exceeds any free space.
    if (uint(length) <= input->freeSpace()) {
        // Tested before rx, so an empty block succeeds even with a null pointer.
        if (length == 0)
            return true;
        return rx && input->write(rx, uint(length));
    }
    qDebug() << Q_FUNC_INFO << "Skip" << length << "bytes";
    return false;
}

bool Velmor::callbackTx(cd*, cd* tx, int length, int index)
{
    if (!running.load())
        return false;
    // A negative length must be refused here, since the cast below would turn -1 into 4294967295.
    if (!tx || length < 0)
        return false;
    QMutexLocker lock(txMutex.get());
    if (index < 0 || index >= int(txBuffers.size()))
        return false;
    // The ring fills the whole block in any case, with zeros while it pre-fills or when it runs
    // short, so true does not promise modulated samples.
    txBuffers[size_t(index)]->read(tx, uint(length));
    return true;
}

bool Velmor::callbackBs(cd*, cd*, int, int)
{
    return false;
}

void Velmor::run()
{
    std::vector<cd> work(inputCapacity);
    uint64_t unreported = 0; // non-finite samples replaced since the last report
    QElapsedTimer sinceReport;
    while (running.load()) {
        if (!configured.load()) {
            // Nothing to feed yet: drain nothing and do not spin on a filled input.
            msleep(10);
            continue;
        }
        for (int i = 0; i < int(inputBuffers.size()); ++i) {
            // The exchange takes the request and clears it in one step, so a switch made meanwhile
            // is either taken now or left for the next pass.
            const int request = blankerRequests[i].exchange(-1);
            if (request >= 0)
                noiseBlankers[i].setEnabled(request != 0);

            SmartBuffer* input = inputBuffers[size_t(i)].get();
            // Counted once: samples that arrive after this wait for the next pass, and n stays the
            // block length for every step below.
            const uint n = input->available();
            if (n == 0 || !input->read(work.data(), n))
                continue;
            // The blanker works in place on the cleaned block, so the spectrum and the receiver
            // both get the same blanked samples.
            unreported += zeroNonFinite(work.data(), n);
            noiseBlankers[i].process(work.data(), int(n));
            if (i < int(rxSpectra.size()))
                rxSpectra[size_t(i)]->write(work.data(), int(n));
            if (i < int(dspReceivers.size())) {
                SmartBuffer* output = dspReceivers[size_t(i)]->buffer();
                // A block goes to the receiver whole or not at all; the spectrum has already had
                // it either way.
                if (output->freeSpace() < n)
                    qDebug() << Q_FUNC_INFO << "Skip bytes:" << n;
                else
                    output->write(work.data(), n);
            }
        }
        // The first bad block is reported at once, as the timer is not yet valid. Later counts add
        // up and appear at most once per 1000 ms.
        if (unreported > 0 && (!sinceReport.isValid() || sinceReport.elapsed() >= reportIntervalMs)) {
            LOG_DEBUG << " Non-finite input samples replaced by zero:" << unreported;
            unreported = 0;
            sinceReport.start();
        }
        // The wait is on the last ring alone; whatever the others hold by then is drained in the
        // next pass. The list is never empty, since setReceivers refuses a count below 1.
        inputBuffers.back()->wait();
    }
}

void Velmor::onReadyAudio(int channel)
{
    // The index comes from the signal's sender, so a direct call of this slot emits nothing.
    const int receiver = senderReceiver();
    if (receiver >= 0)
        emit audioOutChanged(receiver, channel);
}

void Velmor::onSmeter(int channel, Real value)
{
    const int receiver = senderReceiver();
    if (receiver >= 0)
        emit smeter(receiver, channel, value);
}

int Velmor::senderReceiver() const
{
    // The cast gives null for a sender of another class or for none, and the search then ends at
    // -1, as it does for a receiver no longer in the list.
    const DspReceiver* receiver = qobject_cast<DspReceiver*>(sender());
    for (size_t i = 0; i < dspReceivers.size(); ++i) {
        if (receiver && dspReceivers[i].get() == receiver)
            return int(i);
    }
    return -1;
}

void Velmor::detachTxBuffer(int index)
{
    // Transmit ring and receiver are paired by index, as in addChannel. A ring without a receiver
    // at its index has no channels to detach.
    if (index < 0 || index >= int(dspReceivers.size()))
        return;
    dspReceivers[size_t(index)]->forEachChannel(
        [](DspChannelAbstract* channel) { channel->setTxBuffer(nullptr); });
}
