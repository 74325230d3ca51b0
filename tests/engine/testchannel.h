// A channel for engine tests: an input ring of a chosen size, a record of the CW pitch, of the
// rates and of the transmit buffer handed in, and a transmit that writes its block unchanged
// into that buffer (nothing without one); every other operation is inert.
#pragma once

#include "engine/host/dspchannelabstract.h"
#include "engine/smartbufferevent.h"
#include "engine/spscring.h"

#include <atomic>
#include <memory>
#include <vector>

class TestChannel : public DspChannelAbstract
{
public:
    explicit TestChannel(uint ringCapacity = 2097152, std::vector<TestChannel*>* pitchCalls = nullptr)
        : ring(ringCapacity), calls(pitchCalls)
    {
    }

    void start(ChannelSinkAbstract*) override {}
    void stop() override {}
    bool isRunning() override { return false; }
    SpscRing* inputBuffer() override { return &ring; }
    SmartBufferEvent* txBuffer() override { return tx.load(); }
    std::shared_ptr<SmartBufferEvent> iqBuffer() override { return nullptr; }
    void setTxBuffer(SmartBufferEvent* buffer) override
    {
        tx.store(buffer);
        ++txBufferCalls;
    }
    void transmit(Zelvaro::complex<double>* audio, int count) override
    {
        if (SmartBufferEvent* buffer = tx.load())
            if (count > 0)
                buffer->write(audio, uint(count));
    }
    void resetTx() override {}
    void setTxLatency(ushort) override {}
    void setSrcSampleRate(double hz) override { srcRate.store(hz); }
    double srcSampleRate() override { return 0.0; }
    void setDstSampleRate(double hz) override { dstRate.store(hz); }
    double dstSampleRate() override { return 0.0; }
    void setTxSampleRate(double hz) override { txRate.store(hz); }
    double txSampleRate() override { return 0.0; }
    void setMode(int) override {}
    int mode() override { return 0; }
    void setAgcLevel(double) override {}
    double agcLevel() override { return 0.0; }
    void setAgcMaxGain(double) override {}
    double agcMaxGain() override { return 0.0; }
    void setAgcEnabled(bool) override {}
    bool isAgcEnabled() override { return false; }
    void setAgcMode(int) override {}
    int agcMode() override { return 0; }
    void setAutoNotch(bool) override {}
    bool autoNotch() override { return false; }
    void setVolume(double) override {}
    double volume() override { return 0.0; }
    void setFrequency(double) override {}
    double frequency() override { return 0.0; }
    void setFilter(double, double) override {}
    double filterLow() override { return 0.0; }
    double filterHigh() override { return 0.0; }
    void setCwPitch(double hz) override
    {
        pitch.store(hz);
        if (calls)
            calls->push_back(this);
    }
    double cwPitch() override { return pitch.load(); }
    void process() override {}

    SpscRing ring;
    std::atomic<double> pitch{0.0};
    std::vector<TestChannel*>* calls; // every setCwPitch, in call order (control thread)
    std::atomic<SmartBufferEvent*> tx{nullptr}; // the last buffer given to setTxBuffer
    std::atomic<int> txBufferCalls{0};          // setTxBuffer calls
    std::atomic<double> srcRate{-1.0};          // last value of each rate setter; -1 before
    std::atomic<double> dstRate{-1.0};
    std::atomic<double> txRate{-1.0};
};
