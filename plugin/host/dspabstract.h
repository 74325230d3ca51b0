// A DSP factory that a plug-in registers with the host's DSP manager: the host asks it for
// engines and channels and then drives them through their own interfaces.
#pragma once

#include <QObject>

class VelmorAbstract;
class DspChannelAbstract;

class DspAbstract : public QObject
{
    Q_OBJECT

public:
    explicit DspAbstract(QObject* parent = nullptr) : QObject(parent) {}

    // A new engine; its ownership is the factory's to decide. Host thread.
    virtual VelmorAbstract* createVelmor() = 0;
    // A new channel; its ownership is the factory's to decide. Host thread.
    virtual DspChannelAbstract* createChannel() = 0;
};
