// Test-only access to a channel's receive chain and transmit path, and to the protected design
// of its FIR filters and the private settings of its AGC.
#pragma once

#include "blocks/fastfir.h"
#include "blocks/lookaheadagc.h"
#include "engine/dspchannel.h"

struct DspChannelProbe
{
    static ReceiveChain& rx(DspChannel& c) { return c.rx; }
    static TransmitPath& tx(DspChannel& c) { return c.tx; }
    static std::mutex& mutex(DspChannel& c) { return c.mutex; }
};

// The stored band edges of a FastFir64f (normalised).
struct FirBand : FastFir64f
{
    static double lowOf(const FastFir64f& f) { return f.*(&FirBand::low); }
    static double highOf(const FastFir64f& f) { return f.*(&FirBand::high); }
    static unsigned tapsOf(const FastFir64f& f) { return f.*(&FirBand::taps); }
    static int windowOf(const FastFir64f& f) { return f.*(&FirBand::windowType); }
};

struct LookaheadAgc64fProbe
{
    const LookaheadAgc64f& a;
    bool enabled() const { return a.enabled; }
    double attackMs() const { return a.attackMs; }
    double decayMs() const { return a.decayMs; }
    uint32_t hangMs() const { return a.hangMs; }
    double maxGainDb() const { return a.maxGainDb; }
    double minGainDb() const { return a.minGainDb; }
    double manualGainDb() const { return a.manualGainDb; }
    double sampleRate() const { return a.sampleRate; }
};
