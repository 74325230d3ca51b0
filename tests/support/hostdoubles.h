// Host doubles: a bridge that owns a recording DSP manager, and a sink that records what a
// channel delivers.
#pragma once

#include "blocks/complex.h"
#include "plugin/host/bridgeabstract.h"
#include "plugin/host/channelsinkabstract.h"
#include "plugin/host/dspmanagerabstract.h"

#include <QMutex>

#include <memory>
#include <utility>
#include <vector>

// Records every registration call. Keeps the factories registered and not yet withdrawn, as a
// real registry would, so their lifetime can be observed. Host thread only.
class TestDspManager : public DspManagerAbstract
{
public:
    void registerDsp(std::shared_ptr<DspAbstract> dsp) override;
    void unregisterDsp(std::shared_ptr<DspAbstract> dsp) override;

    // Factories registered and not yet withdrawn (holding one reference each).
    std::vector<std::shared_ptr<DspAbstract>> active;
    // Every factory passed to registerDsp / unregisterDsp, in call order (not owning).
    std::vector<DspAbstract*> registered;
    std::vector<DspAbstract*> unregistered;
    // The parameter's use_count seen inside each call, in call order.
    std::vector<long> registerUseCounts;
    std::vector<long> unregisterUseCounts;
};

// A bridge whose dspManager is the TestDspManager it owns; records its calls. Host thread only.
class TestBridge : public BridgeAbstract
{
public:
    DspManagerAbstract* dspManager() override;
    void setCommand(QObject* sender, Command cmd) override;
    void setQuitApp() override;

    TestDspManager manager;
    int dspManagerCalls = 0;
    std::vector<std::pair<QObject*, Command>> commands;
    int quitRequests = 0;
};

// Appends every audio block and S-meter level it is given. Safe to call from any thread; the
// accessors return copies.
class RecordingSink : public ChannelSinkAbstract
{
public:
    using Sample = Zelvaro::complex<double>;

    // Copies count samples (none when samples is null or count is not positive) and records the
    // count as given.
    void writeAudio(Sample* samples, int count) override;
    void setSmeter(Real dbm) override;

    // Each block as delivered.
    std::vector<std::vector<Sample>> blocks() const;
    // All blocks joined into one stream.
    std::vector<Sample> samples() const;
    // The count of each writeAudio call, as given.
    std::vector<int> counts() const;
    // Each level, in call order.
    std::vector<Real> levels() const;
    void clear();

private:
    mutable QMutex mutex;
    std::vector<std::vector<Sample>> audio;
    std::vector<int> countLog;
    std::vector<Real> levelLog;
};
