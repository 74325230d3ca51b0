// The factory the plug-in registers with the host's DSP manager: it creates engines, which
// become its QObject children, and channels, which have no parent and belong to the host.
#pragma once

#include "plugin/host/dspabstract.h"

#include <QList>

class DspChannelAbstract;
class VelmorAbstract;

class DspControl : public DspAbstract
{
    Q_OBJECT

public:
    // No QObject parent: the factory is held as a shared object by the plug-in and the host.
    DspControl();
    // Releases the lists only; QObject's destruction then deletes the engines still alive (each
    // stops first). Channels are never deleted here.
    ~DspControl() override;

    // A new engine with this factory as its QObject parent, recorded in engines. Host thread.
    VelmorAbstract* createVelmor() override;
    // A new channel without a parent, recorded in channels; the host deletes it after removing
    // it from its engine. Host thread.
    DspChannelAbstract* createChannel() override;

private:
    // Every object created, in creation order; entries are never removed, nor read.
    QList<VelmorAbstract*> engines;
    QList<DspChannelAbstract*> channels;
};
