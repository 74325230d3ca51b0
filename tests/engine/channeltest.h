// Helpers for the channel tests: configured channels, feeding the input ring, reading the
// transmit buffer.
#pragma once

#include "engine/dspchannel.h"
#include "support/hostdoubles.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace channeltest {

using cd = Zelvaro::complex<double>;

// A channel at the given input and audio rates, in the given mode.
inline std::unique_ptr<DspChannel> makeChannel(double src, double dst, int mode = 0)
{
    auto c = std::make_unique<DspChannel>();
    c->setSrcSampleRate(src);
    c->setDstSampleRate(dst);
    c->setMode(mode);
    return c;
}

// Writes v into the channel's input ring; false when the ring refuses it.
inline bool push(DspChannel& c, const std::vector<cd>& v)
{
    return c.inputBuffer()->write(v.data(), uint(v.size()));
}

// Pushes v in pieces of at most `block` samples, processing after each piece.
inline void pushAndProcess(DspChannel& c, const std::vector<cd>& v, int block = 16384)
{
    for (size_t at = 0; at < v.size(); at += size_t(block)) {
        const size_t n = std::min(v.size() - at, size_t(block));
        c.inputBuffer()->write(v.data() + at, uint(n));
        c.process();
    }
}

// Everything queued in a transmit buffer whose threshold is 0 (a read of more than is queued
// gives zeros and discards, so read exactly what is there).
inline std::vector<cd> drain(SmartBufferEvent& buffer, uint queued)
{
    std::vector<cd> v(queued);
    if (queued)
        buffer.read(v.data(), queued);
    return v;
}

} // namespace channeltest
