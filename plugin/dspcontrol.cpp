#include "dspcontrol.h"

DspControl::DspControl() : DspAbstract(nullptr) {}

DspControl::~DspControl() = default;

VelmorAbstract* DspControl::createVelmor()
{
    // Placeholder: the engine class is not on main yet. The body becomes
    //     auto* engine = new Velmor(this); engines.append(engine); return engine;
    return nullptr;
}

DspChannelAbstract* DspControl::createChannel()
{
    // Placeholder: the channel class is not on main yet. The body becomes
    //     auto* channel = new DspChannel; channels.append(channel); return channel;
    return nullptr;
}
