// The host object that a started channel delivers its audio and S-meter level to.
#pragma once

#include "blocks/complex.h"
#include "plugin/host/hosttypes.h"

class ChannelSinkAbstract
{
public:
    virtual ~ChannelSinkAbstract() = default;

    // One block of count samples at the channel's audio rate. The samples stay the channel's
    // and are valid only during the call: copy or consume them before returning. Called on the
    // thread that runs the channel's process, with the channel's mutex held, so return promptly
    // and call none of the same channel's locked operations from here.
    virtual void writeAudio(Zelvaro::complex<double>* samples, int count) = 0;
    // The channel's S-meter level in dB, right after each writeAudio; same thread and lock.
    virtual void setSmeter(Real dbm) = 0;
};
