// Copies that do not depend on addresses. The ring copy (engine/ringcopy.h) beside memcpy on
// 64 KiB blocks, with the destination 0 to 4,080 bytes past the source modulo 4 KiB; and the
// USB chain at 192 kHz fed from every ring position modulo 4 KiB (16-byte steps), its best and
// worst time per sample.
#include "common.h"

#include "engine/dspchannel.h"
#include "engine/ringcopy.h"
#include "engine/spscring.h"
#include "plugin/host/channelsinkabstract.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

using namespace bench;

constexpr int kSamples = 4096; // 64 KiB

// Source at a 4 KiB boundary, destination offset bytes past the next one (offset a multiple
// of 8, the alignment of a double; the rings' own steps are 16).
struct Pair {
    explicit Pair(int offset) : storage(3 * kSamples + 512)
    {
        char* base = reinterpret_cast<char*>(storage.get());
        const uintptr_t a = (reinterpret_cast<uintptr_t>(base) + 4095) & ~uintptr_t(4095);
        src = reinterpret_cast<cd*>(a);
        dst = reinterpret_cast<cd*>(a + size_t(kSamples) * sizeof(cd) + 4096 + size_t(offset));
        fillBaseband(src, kSamples, 1.0, 31);
    }
    Buffer<cd> storage;
    cd* src;
    cd* dst;
};

void ringCopy(benchmark::State& state, int offset)
{
    Pair p(offset);
    for (auto _ : state) {
        copyToRing(p.dst, uint32_t(kSamples - 1), 0, p.src, kSamples);
        benchmark::ClobberMemory();
    }
    countItems(state, kSamples);
}

void libcCopy(benchmark::State& state, int offset)
{
    Pair p(offset);
    for (auto _ : state) {
        std::memcpy(static_cast<void*>(p.dst), p.src, kSamples * sizeof(cd));
        benchmark::ClobberMemory();
    }
    countItems(state, kSamples);
}

class NullSink : public ChannelSinkAbstract
{
public:
    void writeAudio(Zelvaro::complex<double>*, int) override {}
    void setSmeter(Real) override {}
};

// For each of the 256 ring positions modulo 4 KiB: the best of seven runs of two blocks of
// 16,384, in ns per input sample (the best, so that a shared machine's noise drops out).
// Counters ns_best, ns_worst, their ratio and the position of the worst.
void chainOffsets(benchmark::State& state)
{
    constexpr int kBlock = 16384;
    std::unique_ptr<DspChannel> ch(new DspChannel);
    ch->setSrcSampleRate(192000.0);
    ch->setDstSampleRate(48000.0);
    ch->setMode(4);
    ch->setFilter(100.0, 2800.0);
    ch->setFrequency(12000.0);
    NullSink sink;
    ch->start(&sink);
    Buffer<cd> block(kBlock), scratch(256);
    fillBaseband(block.get(), kBlock, 0.3, 37);
    double best = 1e30, worst = 0.0;
    int worstStep = 0;
    for (auto _ : state) {
        for (int step = 0; step < 256; ++step) {
            double fastest = 1e30;
            for (int run = 0; run < 7; ++run) {
                const auto t0 = std::chrono::steady_clock::now();
                for (int b = 0; b < 2; ++b) {
                    ch->inputBuffer()->write(block.get(), kBlock);
                    ch->process();
                }
                const auto t1 = std::chrono::steady_clock::now();
                fastest = std::min(fastest, std::chrono::duration<double, std::nano>(t1 - t0).count() /
                                                (2.0 * kBlock));
            }
            best = std::min(best, fastest);
            if (fastest > worst) {
                worst = fastest;
                worstStep = step;
            }
            // One slot on: the next ring position modulo 4 KiB.
            ch->inputBuffer()->write(scratch.get(), 1);
            ch->inputBuffer()->read(scratch.get(), 1);
        }
    }
    ch->stop();
    state.counters["ns_best"] = best;
    state.counters["ns_worst"] = worst;
    state.counters["worst_over_best"] = worst / best;
    state.counters["worst_position"] = worstStep;
}

const bool registered = [] {
    for (int offset : {0, 8, 16, 24, 32, 64, 256, 1024, 2048, 4064, 4080}) {
        const std::string op = "Ring copy 64 KiB, destination " + std::to_string(offset) +
                               " bytes past the source";
        add(op, "ours", ringCopy, offset);
        add(op, "memcpy", libcCopy, offset);
    }
    add("Channel rx USB, 192000 Hz, every ring offset", "ours", chainOffsets)->Iterations(1);
    return true;
}();

} // namespace
