// The host's registry of DSP factories, reached through BridgeAbstract::dspManager.
#pragma once

#include <QObject>

#include <memory>

class DspAbstract;

class DspManagerAbstract : public QObject
{
    Q_OBJECT

public:
    explicit DspManagerAbstract(QObject* parent = nullptr) : QObject(parent) {}

    // Adds a factory. The pointer is taken by value: the caller's copy holds one more reference,
    // which the callee keeps or releases as it sees fit. Host thread. The default does nothing.
    virtual void registerDsp(std::shared_ptr<DspAbstract> dsp) { Q_UNUSED(dsp) }
    // Withdraws a factory added by registerDsp; by value as above. Host thread. The default does
    // nothing.
    virtual void unregisterDsp(std::shared_ptr<DspAbstract> dsp) { Q_UNUSED(dsp) }
};
