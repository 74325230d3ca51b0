/*
 * Hands out concrete Velmor and DspChannel objects through their abstract types, so callers depend
 * on neither concrete class, and records each one.
 */
#include "plugin/dspcontrol.h"

#include "engine/dspchannel.h"
#include "engine/velmor.h"

DspControl::DspControl() : DspAbstract(nullptr) {}

DspControl::~DspControl() = default;

VelmorAbstract* DspControl::createVelmor()
{
    auto* engine = new Velmor(this);
    engines.append(engine);
    return engine;
}

DspChannelAbstract* DspControl::createChannel()
{
    auto* channel = new DspChannel;
    channels.append(channel);
    return channel;
}
