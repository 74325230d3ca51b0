// A channel for engine tests: an input ring of a chosen size and a record of the CW pitch;
// every other operation is inert.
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
    SmartBufferEvent* txBuffer() override { return nullptr; }
    std::shared_ptr<SmartBufferEvent> iqBuffer() override { return nullptr; }
    void setTxBuffer(SmartBufferEvent*) override {}
    void transmit(Zelvaro::complex<double>*, int) override {}
    void resetTx() override {}
    void setTxLatency(ushort) override {}
    void setSrcSampleRate(double) override {}
    double srcSampleRate() override { return 0.0; }
    void setDstSampleRate(double) override {}
    double dstSampleRate() override { return 0.0; }
    void setTxSampleRate(double) override {}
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
};
