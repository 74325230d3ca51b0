#include "engine/dspchannel.h"

#include "blocks/log.h"
#include "plugin/host/channelsinkabstract.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

// Anti-alias half-band, normalised to the higher rate: half the lower rate less margin Hz.
double antiAliasEdge(double src, double dst, double margin)
{
    return ((std::min(src, dst) - margin) / 2.0) / std::max(src, dst);
}

} // namespace

DspChannel::ControlLock::ControlLock(DspChannel& channel) : c(channel)
{
    c.controlWaiting.fetch_add(1, std::memory_order_acq_rel);
    c.mutex.lock();
}

DspChannel::ControlLock::~ControlLock()
{
    c.mutex.unlock();
    c.controlWaiting.fetch_sub(1, std::memory_order_acq_rel);
}

DspChannel::DspChannel(QObject* /*parent*/)
    : DspChannelAbstract(nullptr),
      sink_(nullptr),
      running_(false),
      srcSampleRate_(1.0),
      dstSampleRate_(48000.0),
      txSampleRate_(TransmitPath::FullRate),
      agcEnabled_(true),
      agcLevel_(-40.0),
      agcMaxGain_(120.0),
      filterLow_(-5000.0),
      filterHigh_(5000.0),
      volume_(0.0),
      frequency_(0.0),
      mode_(0),
      agcMode_(0), // setAgcMode(1) below sets 1
      cwPitch_(700.0),
      controlWaiting(0),
      txBuffer_(nullptr),
      tx(dstSampleRate_.load()),
      iqTap(std::make_shared<SmartBufferEvent>(TapCapacity))
{
    inputRing.resize(InputCapacity);

    const double src = srcSampleRate_;
    const double dst = dstSampleRate_;

    rx.mixer.setFrequency(frequency_ / src);
    rx.cwMixer.setFrequency(-(cwPitch_ / dst));
    rx.channelFilter.setTaps(1400);
    rx.channelFilter.setWindow(9);
    rx.channelFilter.setBand(filterLow_ / dst, filterHigh_ / dst);
    rx.antiAliasFilter.setTaps(255);
    rx.antiAliasFilter.setWindow(9);
    const double b = antiAliasEdge(src, dst, 1000.0);
    rx.antiAliasFilter.setBand(-b, b);
    rx.agc.setSampleRate(dst);
    rx.agc.setMinGain(agcLevel_);
    rx.agc.setMaxGain(agcMaxGain_);
    rx.agc.setManualGain(agcMaxGain_);
    setAgcMode(1);
    rx.demodWfm.setSampleRate(src);
    rx.demodAm.setSampleRate(dst);
    rx.demodSam.setSampleRate(dst);
    rx.demodNfm.setSampleRate(dst);
    if (!rx.wfmResampler.setRates(src, dst))
        LOG_DEBUG << " Resampler failed initialization!";
    if (!rx.rxResampler.setRates(src, dst))
        LOG_DEBUG << " Resampler failed initialization!";

    rx.clipper.setEnabled();
    rx.limiter.setEnabled();
    rx.limiter.setSampleRate(dst);
    rx.limiter.setAttack(10.0);
    rx.limiter.setDecay(20.0);
    rx.limiter.setHold();
}

DspChannel::~DspChannel()
{
    if (running_)
        running_ = false;
    // The tap goes with the last reference; the host may still hold one.
    iqTap.reset();
}

void DspChannel::start(ChannelSinkAbstract* sink)
{
    if (running_)
        return;
    {
        // The transmit side too: transmit runs meanwhile on its own thread.
        ControlLock lock(*this);
        std::lock_guard<std::mutex> txLock(txMutex);
        sink_ = sink;
        inputRing.reset();
        if (SmartBufferEvent* buffer = txBuffer_.load())
            buffer->reset();
        iqTap->reset();
        rx.channelFilter.clear();
        rx.agc.clearDelay();
        rx.demodWfm.reset();
        rx.demodAm.reset();
        rx.demodSam.reset();
        rx.antiAliasFilter.clear();
        rx.rxResampler.clear();
        rx.wfmResampler.clear();
        tx.txResampler.clear();
        rx.demodNfm.reset();
        rx.autoNotch.reset();
        tx.dcBlocker.reset();
        tx.biquad.reset();
        rx.volumeGain = 0.0;
    }
    running_ = true;
}

void DspChannel::stop()
{
    if (running_)
        running_ = false;
}

bool DspChannel::isRunning()
{
    return running_;
}

SpscRing* DspChannel::inputBuffer()
{
    return &inputRing;
}

SmartBufferEvent* DspChannel::txBuffer()
{
    return txBuffer_;
}

std::shared_ptr<SmartBufferEvent> DspChannel::iqBuffer()
{
    return iqTap;
}

void DspChannel::setTxBuffer(SmartBufferEvent* buffer)
{
    // Under txMutex: once this returns no transmit still writes into the old buffer, which the
    // engine may delete next (a shrinking setTransmitters, its destructor).
    std::lock_guard<std::mutex> txLock(txMutex);
    txBuffer_ = buffer;
}

void DspChannel::transmit(Zelvaro::complex<double>* audio, int count)
{
    std::lock_guard<std::mutex> txLock(txMutex);
    tx.transmit(audio, count, mode_, txBuffer_);
}

void DspChannel::resetTx()
{
    std::lock_guard<std::mutex> txLock(txMutex);
    tx.reset(txBuffer_);
}

void DspChannel::setTxLatency(ushort ms)
{
    std::lock_guard<std::mutex> txLock(txMutex);
    tx.setLatency(ms, txBuffer_);
}

void DspChannel::updateTxSampleRate(double inputRate,
                                    std::unique_ptr<Resampler64f::Design>& design)
{
    std::lock_guard<std::mutex> txLock(txMutex);
    tx.updateRate(inputRate, txBuffer_, design);
    txSampleRate_ = tx.sampleRate();
}

void DspChannel::setSrcSampleRate(double hz)
{
    if (qFuzzyCompare(srcSampleRate_.load(), hz))
        return;
    const double src = hz;
    // The resamplers' kernels are built before the lock, and the replaced ones freed after it
    // (declared before the guard, so destroyed after it): the stream waits only for the swaps.
    // The control thread is the only one that changes the rates.
    const double dst = dstSampleRate_;
    std::unique_ptr<Resampler64f::Design> wfmDesign = rx.wfmResampler.prepare(src, dst);
    std::unique_ptr<Resampler64f::Design> rxDesign = rx.rxResampler.prepare(src, dst);
    std::unique_ptr<Resampler64f::Design> txDesign =
        tx.txResampler.prepare(TransmitPath::AudioRate, TransmitPath::rateFor(src));
    ControlLock lock(*this);
    srcSampleRate_ = hz;
    rx.mixer.setFrequency(frequency_ / src);
    rx.demodWfm.setSampleRate(src);
    rx.wfmResampler.install(wfmDesign);
    updateTxSampleRate(src, txDesign);
    rx.rxResampler.install(rxDesign);
    const double b = antiAliasEdge(src, dst, 0.0);
    rx.antiAliasFilter.setBand(-b, b);
}

double DspChannel::srcSampleRate()
{
    return srcSampleRate_;
}

void DspChannel::setDstSampleRate(double hz)
{
    if (qFuzzyCompare(dstSampleRate_.load(), hz))
        return;
    const double dst = hz;
    const double src = srcSampleRate_;
    // Kernels built before the lock, the old ones freed after it (see setSrcSampleRate).
    std::unique_ptr<Resampler64f::Design> wfmDesign = rx.wfmResampler.prepare(src, dst);
    std::unique_ptr<Resampler64f::Design> rxDesign = rx.rxResampler.prepare(src, dst);
    ControlLock lock(*this);
    dstSampleRate_ = hz;
    rx.wfmResampler.install(wfmDesign);
    rx.rxResampler.install(rxDesign);
    rx.agc.setSampleRate(dst);
    rx.channelFilter.setBand(filterLow_ / dst, filterHigh_ / dst);
    rx.demodAm.setSampleRate(dst);
    rx.demodSam.setSampleRate(dst);
    rx.demodNfm.setSampleRate(dst);
    rx.cwMixer.setFrequency(-(cwPitch_ / dst));
    const double b = antiAliasEdge(src, dst, 1000.0);
    rx.antiAliasFilter.setBand(-b, b);
    rx.limiter.setSampleRate(dst);
}

double DspChannel::dstSampleRate()
{
    return dstSampleRate_;
}

void DspChannel::setTxSampleRate(double /*hz*/)
{
}

double DspChannel::txSampleRate()
{
    return txSampleRate_;
}

void DspChannel::setMode(int mode)
{
    if (mode_ == mode)
        return;
    ControlLock lock(*this);
    mode_ = mode;
    rx.rxResampler.clear();
    rx.agc.clearDelay();
    switch (mode) {
    case 0:
        rx.demodAm.reset();
        break;
    case 1:
        rx.demodSam.reset();
        break;
    case 6:
        rx.demodNfm.reset();
        break;
    default:
        break;
    }
}

int DspChannel::mode()
{
    return mode_;
}

void DspChannel::setAgcLevel(double db)
{
    if (qFuzzyCompare(agcLevel_.load(), db))
        return;
    ControlLock lock(*this);
    agcLevel_ = db;
    rx.agc.setMinGain(db);
}

double DspChannel::agcLevel()
{
    return agcLevel_;
}

void DspChannel::setAgcMaxGain(double db)
{
    if (qFuzzyCompare(agcMaxGain_.load(), db))
        return;
    ControlLock lock(*this);
    agcMaxGain_ = db;
    rx.agc.setMaxGain(db);
    rx.agc.setManualGain(db);
}

double DspChannel::agcMaxGain()
{
    return agcMaxGain_;
}

void DspChannel::setAgcEnabled(bool enable)
{
    if (agcEnabled_ == enable)
        return;
    ControlLock lock(*this);
    agcEnabled_ = enable;
    rx.agc.setEnabled(enable);
}

bool DspChannel::isAgcEnabled()
{
    return agcEnabled_;
}

void DspChannel::setAgcMode(int agcMode)
{
    if (agcMode_ == agcMode)
        return;
    ControlLock lock(*this);
    agcMode_ = agcMode;
    static const uint32_t times[] = {800, 400, 200, 100};
    if (agcMode >= 1 && agcMode <= 4) {
        const uint32_t t = times[agcMode - 1];
        rx.agc.setEnabled(true);
        rx.agc.setDecay(double(t));
        rx.agc.setHang(t);
        rx.agc.setAttack(2.0);
        agcEnabled_ = true;
    } else {
        rx.agc.setEnabled(false);
        agcEnabled_ = false;
    }
}

int DspChannel::agcMode()
{
    return agcMode_;
}

void DspChannel::setAutoNotch(bool enable)
{
    ControlLock lock(*this);
    if (rx.autoNotch.isEnabled() == enable)
        return;
    // A change of state resets the notch: history and weights start from zero.
    rx.autoNotch.setEnabled(enable);
}

bool DspChannel::autoNotch()
{
    ControlLock lock(*this);
    return rx.autoNotch.isEnabled();
}

void DspChannel::setVolume(double volume)
{
    if (qFuzzyCompare(volume_.load(), volume))
        return;
    ControlLock lock(*this);
    volume_ = volume;
    const double target = volume > -59.9 ? std::pow(10.0, volume / 30.0) : 0.0;
    // A gain that is not finite would stay in the ramp for good: it counts as silence.
    rx.volumeTarget = std::isfinite(target) ? target : 0.0;
}

double DspChannel::volume()
{
    return volume_;
}

void DspChannel::setFrequency(double hz)
{
    if (qFuzzyCompare(frequency_.load(), hz))
        return;
    ControlLock lock(*this);
    frequency_ = hz;
    rx.mixer.setFrequency(hz / srcSampleRate_);
}

double DspChannel::frequency()
{
    return frequency_;
}

void DspChannel::setFilter(double low, double high)
{
    if (qFuzzyCompare(filterLow_.load(), low) && qFuzzyCompare(filterHigh_.load(), high))
        return;
    ControlLock lock(*this);
    filterLow_ = low;
    filterHigh_ = high;
    const double dst = dstSampleRate_;
    rx.channelFilter.setBand(low / dst, high / dst);
    const double c = std::max(std::fabs(low), std::fabs(high));
    switch (mode_) {
    case 0:
        rx.demodAm.setCutoff(c);
        break;
    case 1:
        rx.demodSam.setCutoff(c);
        break;
    default:
        break;
    }
}

double DspChannel::filterLow()
{
    return filterLow_;
}

double DspChannel::filterHigh()
{
    return filterHigh_;
}

void DspChannel::setCwPitch(double hz)
{
    if (qFuzzyCompare(cwPitch_.load(), hz))
        return;
    ControlLock lock(*this);
    cwPitch_ = qBound(300.0, hz, 1500.0);
    rx.cwMixer.setFrequency(-(cwPitch_ / dstSampleRate_));
}

double DspChannel::cwPitch()
{
    return cwPitch_;
}

void DspChannel::process()
{
    if (!running_)
        return;
    for (;;) {
        const uint queued = inputRing.available();
        if (queued < uint(ReceiveChain::MinBlock))
            return;
        // Also between blocks: a stop ends a long drain after the block under way.
        if (!running_ || !sink_.load())
            return;

        // A setter waiting for the lock goes first: a long backlog must not starve it, since
        // the mutex itself grants no order. Yield while it has yet to take the lock, sleep on
        // the lock while it holds it (a redesign may take a while).
        while (controlWaiting.load(std::memory_order_acquire) > 0) {
            if (mutex.try_lock()) {
                mutex.unlock();
                std::this_thread::yield();
            } else {
                std::lock_guard<std::mutex> wait(mutex);
            }
        }
        std::lock_guard<std::mutex> lock(mutex);
        const double src = srcSampleRate_;
        const double dst = dstSampleRate_;
        const int mode = mode_;
        // Upsampling takes only as many inputs as give at most one output block.
        const int limit = ReceiveChain::inputLimit(src, dst);
        if (limit < ReceiveChain::MinBlock)
            return;
        const int n = int(std::min<uint>(queued, uint(limit)));
        bool deliver = true;

        // A reset by start on another thread may take the queued samples meanwhile.
        if (!inputRing.read(rx.work.data(), uint(n)))
            return;
        if (iqTap)
            iqTap->write(rx.work.data(), uint(n));
        if (!rx.tune(n)) {
            LOG_WARNING << " Failure heterodyne process!";
            deliver = false;
        }
        const int m = rx.run(n, mode, src, dst);

        ChannelSinkAbstract* sink = sink_.load();
        if (deliver && sink) {
            sink->writeAudio(rx.output.data(), m);
            sink->setSmeter(rx.meter.level());
        }
    }
}
