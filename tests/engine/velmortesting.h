// Shared by the engine tests: test-only access to an engine's parts, sequence-numbered
// blocks, polling with the event loop running, and draining a test channel's ring.
#pragma once

#include "engine/dspreceiver.h"
#include "engine/dspspectrum.h"
#include "engine/smartbuffer.h"
#include "engine/smartbufferevent.h"
#include "engine/velmor.h"
#include "testchannel.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

struct VelmorProbe
{
    static DspSpectrum* rxSpectrum(Velmor& v, int i) { return v.rxSpectra[size_t(i)].get(); }
    static DspReceiver* receiver(Velmor& v, int i) { return v.dspReceivers[size_t(i)].get(); }
    static SmartBuffer* input(Velmor& v, int i) { return v.inputBuffers[size_t(i)].get(); }
    static int inputCount(Velmor& v) { return int(v.inputBuffers.size()); }
    static SmartBufferEvent* txBuffer(Velmor& v, int i) { return v.txBuffers[size_t(i)].get(); }
    static int txBufferCount(Velmor& v) { return int(v.txBuffers.size()); }
    static int blankerCount(Velmor& v) { return v.noiseBlankers.size(); }
};

namespace velmortest {

using cd = Zelvaro::complex<double>;

// Samples first, first + 1, ... with the receiver's tag in the imaginary part.
inline std::vector<cd> numbered(uint64_t first, uint32_t n, double tag = 0.0)
{
    std::vector<cd> v(n);
    for (uint32_t i = 0; i < n; ++i)
        v[i] = cd(double(first + i), tag);
    return v;
}

// Polls until done() holds, running the calling thread's event loop meanwhile; the bound only
// ends a broken run.
inline bool eventually(const std::function<bool()>& done, int seconds = 20)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Appends everything queued in the channel's ring to out.
inline void drain(TestChannel& ch, std::vector<cd>& out)
{
    const uint n = ch.ring.available();
    if (n == 0)
        return;
    const size_t at = out.size();
    out.resize(at + n);
    ch.ring.read(out.data() + at, n);
}

} // namespace velmortest
