// Whole channels: the receive chain of each mode through DspChannel (input ring, tuning,
// filters, resampler, demodulator, AGC, levelling) at 192 kHz and 2.4 MHz in, 48 kHz out,
// beside the same work assembled from liquid-dsp blocks in single precision (NCO mix, FFT
// filters, rational resampler, demodulator, AGC; an LMS predictor of 64 taps for the notch);
// the transmit path of each mode; the engine's fan-out from callbackRx to 1, 4 and 16 attached
// channels beside memcpy of the same bytes; the heap a channel holds; and how long each setter
// call takes, alone and while another thread runs process.
//
// Items are input samples (audio samples for transmit, samples times channels for the
// fan-out). Counters read by bench/report: input_rate (Hz, for times real time), bytes, and
// per setter the worst call in ms.
#include "common.h"

#include "engine/dspchannel.h"
#include "engine/smartbufferevent.h"
#include "engine/spscring.h"
#include "engine/velmor.h"
#include "plugin/host/channelsinkabstract.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace bench;

constexpr double kAudioRate = 48000.0;
constexpr double kTuning = 12000.0; // Hz: the station the channel is tuned to

struct Mode {
    const char* name;
    int mode;     // 0 AM, 1 SAM, 3 LSB, 4 USB, 5 CW, 6 NFM, 7 WFM
    bool notch;
    double low, high; // channel filter, Hz
};

const Mode kModes[] = {
    {"USB", 4, false, 100.0, 2800.0},    {"LSB", 3, false, -2800.0, -100.0},
    {"AM", 0, false, -4000.0, 4000.0},   {"SAM", 1, false, -4000.0, 4000.0},
    {"NFM", 6, false, -6000.0, 6000.0},  {"WFM", 7, false, -6000.0, 6000.0},
    {"CW", 5, false, -250.0, 250.0},     {"USB with notch", 4, true, 100.0, 2800.0},
};

class CountingSink : public ChannelSinkAbstract
{
public:
    void writeAudio(Zelvaro::complex<double>*, int count) override { samples += count; }
    void setSmeter(Real) override {}
    long long samples = 0;
};

std::unique_ptr<DspChannel> configuredChannel(const Mode& m, double src)
{
    std::unique_ptr<DspChannel> ch(new DspChannel);
    ch->setSrcSampleRate(src);
    ch->setDstSampleRate(kAudioRate);
    ch->setMode(m.mode);
    ch->setFilter(m.low, m.high);
    ch->setFrequency(kTuning);
    ch->setAutoNotch(m.notch);
    return ch;
}

void channelRx(benchmark::State& state, Mode m, double src, int block)
{
    std::unique_ptr<DspChannel> ch = configuredChannel(m, src);
    CountingSink sink;
    ch->start(&sink);
    Buffer<cd> input(block);
    fillBaseband(input.get(), block, 0.3, 17);
    for (auto _ : state) {
        ch->inputBuffer()->write(input.get(), uint(block));
        ch->process();
    }
    ch->stop();
    countItems(state, block);
    state.counters["input_rate"] = src;
}

#if VELMOR_HAVE_LIQUID
// liquid 1.5 marks its LMS equaliser deprecated; it is still the one adaptive FIR it offers.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
using lcf = liquid_float_complex;

// The receive chain of one mode from liquid-dsp blocks, in the channel's order: NCO mix, the
// 255-tap anti-alias FFT filter, the rational resampler to 48 kHz, the 1,400-tap channel
// filter, the demodulator with an FFT filter of our demodulator's post-filter length (AM and
// SAM 500 taps, NFM 12), the notch (a 64-tap LMS predictor over a 45-sample delay), the AGC.
// Wide FM: mix, frequency demodulator and a 700-tap filter at the input rate, resampler.
class LiquidChain
{
public:
    LiquidChain(const Mode& m, double src, int block) : mode(m), input(block), work(block),
        audio(block), real(block)
    {
        nco = nco_crcf_create(LIQUID_NCO);
        nco_crcf_set_frequency(nco, float(2.0 * M_PI * kTuning / src));
        antiAlias = filter(255, -(kAudioRate / 2 - 1000.0) / src, (kAudioRate / 2 - 1000.0) / src, 256);
        channel = filter(1400, m.low / kAudioRate, m.high / kAudioRate, 2048);
        post = m.mode == 7 ? filter(700, -75000.0 / src, 75000.0 / src, 1024)
             : m.mode == 6 ? filter(12, -0.1, 0.1, 16)
                           : filter(500, -0.05, 0.05, 512);
        postBlock = m.mode == 7 ? 1024 : m.mode == 6 ? 16 : 512;
        decimation = unsigned(src / kAudioRate + 0.5);
        resampler = rresamp_crcf_create_default(1, decimation);
        agc = agc_crcf_create();
        agc_crcf_set_bandwidth(agc, 1e-3f);
        fm = freqdem_create(0.5f);
        am = ampmodem_create(0.8f, LIQUID_AMPMODEM_DSB, 0);
        notch = eqlms_cccf_create(nullptr, 64);
        fillBasebandFloat(input.data(), size_t(block), 0.3, 17);
    }
    ~LiquidChain()
    {
        nco_crcf_destroy(nco);
        fftfilt_cccf_destroy(antiAlias);
        fftfilt_cccf_destroy(channel);
        fftfilt_cccf_destroy(post);
        rresamp_crcf_destroy(resampler);
        agc_crcf_destroy(agc);
        freqdem_destroy(fm);
        ampmodem_destroy(am);
        eqlms_cccf_destroy(notch);
    }
    LiquidChain(const LiquidChain&) = delete;
    LiquidChain& operator=(const LiquidChain&) = delete;

    void run()
    {
        const unsigned n = unsigned(input.size());
        nco_crcf_mix_block_down(nco, input.data(), work.data(), n);
        if (mode.mode == 7) {
            freqdem_demodulate_block(fm, work.data(), n, real.data());
            for (unsigned i = 0; i < n; ++i)
                work[i] = lcf(real[i], 0.0f);
            postFilter(work.data(), n);
            rresamp_crcf_execute_block(resampler, work.data(), n / decimation, audio.data());
            return;
        }
        for (unsigned i = 0; i + 256 <= n; i += 256)
            fftfilt_cccf_execute(antiAlias, work.data() + i, work.data() + i);
        const unsigned m = n / decimation;
        rresamp_crcf_execute_block(resampler, work.data(), m, audio.data());
        // The channel filter takes whole blocks of 2,048; a shorter output still pays one.
        for (unsigned i = 0; i < m; i += 2048)
            fftfilt_cccf_execute(channel, audio.data() + i, audio.data() + i);
        switch (mode.mode) {
        case 0:
            for (unsigned i = 0; i < m; ++i)
                audio[i] = lcf(std::abs(audio[i]), 0.0f);
            postFilter(audio.data(), m);
            break;
        case 1:
            ampmodem_demodulate_block(am, audio.data(), m, real.data());
            for (unsigned i = 0; i < m; ++i)
                audio[i] = lcf(real[i], 0.0f);
            postFilter(audio.data(), m);
            break;
        case 5:
            nco_crcf_mix_block_up(nco, audio.data(), audio.data(), m);
            break;
        case 6:
            freqdem_demodulate_block(fm, audio.data(), m, real.data());
            for (unsigned i = 0; i < m; ++i)
                audio[i] = lcf(real[i], 0.0f);
            postFilter(audio.data(), m);
            return; // no AGC in NFM
        default:
            break;
        }
        if (mode.notch) {
            for (unsigned i = 0; i < m; ++i) {
                lcf y;
                eqlms_cccf_push(notch, delayLine[delayPos]);
                eqlms_cccf_execute(notch, &y);
                eqlms_cccf_step(notch, audio[i], y);
                delayLine[delayPos] = audio[i];
                delayPos = (delayPos + 1) % 45;
                audio[i] -= y;
            }
        }
        agc_crcf_execute_block(agc, audio.data(), m, audio.data());
    }

private:
    // The demodulator's post-filter over whole blocks of its length (a short end pays one;
    // every buffer holds a whole block past the samples in use).
    void postFilter(lcf* x, unsigned n)
    {
        for (unsigned i = 0; i < n; i += postBlock)
            fftfilt_cccf_execute(post, x + i, x + i);
    }

    static fftfilt_cccf filter(int taps, double low, double high, unsigned block)
    {
        std::vector<std::complex<double>> h(taps);
        designBandPass(h.data(), taps, low, high);
        std::vector<lcf> hf(taps);
        for (int k = 0; k < taps; ++k)
            hf[k] = lcf(float(h[k].real()), float(h[k].imag()));
        return fftfilt_cccf_create(hf.data(), unsigned(taps), block);
    }

    Mode mode;
    std::vector<lcf> input, work, audio;
    std::vector<float> real;
    nco_crcf nco;
    fftfilt_cccf antiAlias, channel, post;
    unsigned postBlock;
    unsigned decimation;
    rresamp_crcf resampler;
    agc_crcf agc;
    freqdem fm;
    ampmodem am;
    eqlms_cccf notch;
    lcf delayLine[45] = {};
    int delayPos = 0;
};

void liquidRx(benchmark::State& state, Mode m, double src, int block)
{
    LiquidChain chain(m, src, block);
    for (auto _ : state)
        chain.run();
    countItems(state, block);
    state.counters["input_rate"] = src;
}
#endif

// The transmit path of one mode: 48 kHz audio through DspChannel::transmit into the engine's
// transmit buffer, read out again so that it never fills.
void channelTx(benchmark::State& state, int mode)
{
    constexpr int kAudio = 4096;
    std::unique_ptr<DspChannel> ch(new DspChannel);
    ch->setSrcSampleRate(192000.0);
    ch->setMode(mode);
    SmartBufferEvent buffer(1 << 18);
    ch->setTxBuffer(&buffer);
    Buffer<cd> audio(kAudio), drained(kAudio);
    fillBaseband(audio.get(), kAudio, 0.3, 19);
    for (auto _ : state) {
        ch->transmit(audio.get(), kAudio);
        buffer.read(drained.get(), uint(kAudio));
    }
    ch->setTxBuffer(nullptr);
    countItems(state, kAudio);
    state.counters["input_rate"] = kAudioRate;
}

// The engine fed by callbackRx, fanning out to channels attached (not started, so each input
// ring holds what came); an iteration ends when every ring has the samples, then empties them.
void fanOut(benchmark::State& state, int channels)
{
    constexpr int kBlock = 16384;
    constexpr int kBlocks = 32;
    Velmor engine;
    engine.setReceivers(1);
    engine.setTransmitters(1);
    engine.setSrcSampleRate(0, 2400000.0);
    engine.setDstSampleRate(0, kAudioRate);
    std::vector<std::unique_ptr<DspChannel>> attached;
    for (int c = 0; c < channels; ++c) {
        attached.emplace_back(new DspChannel);
        engine.addChannel(attached.back().get(), 0);
    }
    engine.start();
    Buffer<cd> block(kBlock);
    fillBaseband(block.get(), kBlock, 0.3, 23);
    const uint total = uint(kBlock) * kBlocks;
    for (auto _ : state) {
        for (int b = 0; b < kBlocks;) {
            if (engine.callbackRx(block.get(), nullptr, kBlock, 0))
                ++b;
            else
                std::this_thread::yield();
        }
        for (auto& ch : attached)
            while (ch->inputBuffer()->available() < total)
                std::this_thread::yield();
        state.PauseTiming();
        for (auto& ch : attached)
            ch->inputBuffer()->reset();
        state.ResumeTiming();
    }
    engine.stop();
    for (auto& ch : attached)
        engine.removeChannel(ch.get());
    countItems(state, int64_t(total) * channels);
}

// memcpy of the same bytes: one source block to every channel's destination.
void fanOutMemcpy(benchmark::State& state, int channels)
{
    constexpr int kBlock = 16384;
    constexpr int kBlocks = 32;
    Buffer<cd> block(kBlock);
    std::vector<std::unique_ptr<Buffer<cd>>> rings;
    for (int c = 0; c < channels; ++c)
        rings.emplace_back(new Buffer<cd>(size_t(kBlock) * kBlocks));
    for (auto _ : state) {
        for (int b = 0; b < kBlocks; ++b)
            for (auto& r : rings)
                std::memcpy(r->get() + size_t(b) * kBlock, block.get(), kBlock * sizeof(cd));
        benchmark::ClobberMemory();
    }
    countItems(state, int64_t(kBlock) * kBlocks * channels);
}

size_t heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Heap bytes one configured channel holds (its rings included), per mode and rate.
void channelMemory(benchmark::State& state, Mode m, double src)
{
    size_t bytes = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        std::unique_ptr<DspChannel> ch = configuredChannel(m, src);
        bytes = heapInUse() - before;
        benchmark::DoNotOptimize(ch.get());
    }
    state.counters["bytes"] = double(bytes);
}

struct Setter {
    const char* name;
    std::function<void(DspChannel&, int)> call; // the i-th call alternates its value
};

const std::vector<Setter>& setters()
{
    static const std::vector<Setter> list = {
        {"setSrcSampleRate", [](DspChannel& c, int i) { c.setSrcSampleRate(i % 2 ? 192000.0 : 2400000.0); }},
        {"setDstSampleRate", [](DspChannel& c, int i) { c.setDstSampleRate(i % 2 ? 44100.0 : 48000.0); }},
        {"setMode", [](DspChannel& c, int i) { c.setMode(i % 8); }},
        {"setFilter", [](DspChannel& c, int i) { c.setFilter(i % 2 ? -3000.0 : 100.0, 2800.0 + i % 2); }},
        {"setFrequency", [](DspChannel& c, int i) { c.setFrequency(1000.0 * (i % 50)); }},
        {"setAgcLevel", [](DspChannel& c, int i) { c.setAgcLevel(-40.0 + i % 2); }},
        {"setAgcMaxGain", [](DspChannel& c, int i) { c.setAgcMaxGain(100.0 + i % 2); }},
        {"setAgcEnabled", [](DspChannel& c, int i) { c.setAgcEnabled(i % 2); }},
        {"setAgcMode", [](DspChannel& c, int i) { c.setAgcMode(i % 4); }},
        {"setAutoNotch", [](DspChannel& c, int i) { c.setAutoNotch(i % 2); }},
        {"setVolume", [](DspChannel& c, int i) { c.setVolume(-10.0 + i % 2); }},
        {"setCwPitch", [](DspChannel& c, int i) { c.setCwPitch(600.0 + i % 2); }},
        {"setTxLatency", [](DspChannel& c, int i) { c.setTxLatency(ushort(100 + i % 2)); }},
        {"resetTx", [](DspChannel& c, int) { c.resetTx(); }},
    };
    return list;
}

} // namespace

// The channel's lock, for the hold-time measurement.
struct DspChannelProbe {
    static std::mutex& lock(DspChannel& c) { return c.mutex; }
};

namespace {

// Each setter called 40 times with alternating values on a configured USB channel at 2.4 MHz,
// while another thread feeds the channel blocks of 16,384 at twice real time and runs process
// (with busy), and a
// third keeps taking and releasing the channel's lock: its longest wait while a setter call is
// in progress bounds that setter's hold from above (it may also include a block of process
// just before). Counters: per setter the worst wait in ms, and ms_process the worst wait while
// no setter runs (one block of process).
void setterHolds(benchmark::State& state, bool busy)
{
    const Mode usb = kModes[0];
    std::unique_ptr<DspChannel> ch = configuredChannel(usb, 2400000.0);
    SmartBufferEvent txBuffer(1 << 18);
    ch->setTxBuffer(&txBuffer);
    CountingSink sink;
    ch->start(&sink);
    const size_t count = setters().size();
    std::vector<double> worst(count + 1, 0.0); // the last: no setter in progress
    std::atomic<int> current{int(count)};
    std::atomic<bool> stop(false);
    std::thread feeder;
    if (busy) {
        feeder = std::thread([&] {
            // Paced at twice real time, as a driver delivers: a stream run flat out would
            // retake the lock at once after each block and starve every other taker.
            std::vector<cd> block(16384);
            fillBaseband(block.data(), block.size(), 0.3, 29);
            const auto period = std::chrono::microseconds(int64_t(16384 / 2400000.0 / 2 * 1e6));
            auto next = std::chrono::steady_clock::now();
            while (!stop.load()) {
                ch->inputBuffer()->write(block.data(), uint(block.size()));
                ch->process();
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
    }
    std::thread monitor([&] {
        std::mutex& m = DspChannelProbe::lock(*ch);
        while (!stop.load()) {
            const int s = current.load();
            const auto t0 = std::chrono::steady_clock::now();
            m.lock();
            const auto t1 = std::chrono::steady_clock::now();
            m.unlock();
            const int after = current.load();
            const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
            // A wait that spans a setter call is that setter's.
            const int owner = s != int(count) ? s : after;
            worst[size_t(owner)] = std::max(worst[size_t(owner)], ms);
            std::this_thread::yield();
        }
    });
    for (auto _ : state) {
        for (int i = 0; i < 40; ++i) {
            for (size_t s = 0; s < count; ++s) {
                current = int(s);
                setters()[s].call(*ch, i);
                current = int(count);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
    }
    stop = true;
    monitor.join();
    if (feeder.joinable())
        feeder.join();
    ch->stop();
    ch->setTxBuffer(nullptr);
    for (size_t s = 0; s < count; ++s)
        state.counters[std::string("ms_") + setters()[s].name] = worst[s];
    if (busy)
        state.counters["ms_process"] = worst[count];
}

std::string rxOperation(const Mode& m, double src, int block)
{
    return std::string("Channel rx ") + m.name + ", " + std::to_string(int(src)) + " Hz, blocks of " +
           std::to_string(block);
}

const bool registered = [] {
    for (const Mode& m : kModes) {
        for (double src : {192000.0, 2400000.0}) {
            for (int block : {16384, 4096}) {
                const std::string op = rxOperation(m, src, block);
                add(op, "ours", channelRx, m, src, block);
#if VELMOR_HAVE_LIQUID
                add(op, "liquid chain", liquidRx, m, src, block);
#endif
            }
            add(std::string("Channel memory ") + m.name + ", " + std::to_string(int(src)) + " Hz",
                "ours", channelMemory, m, src)
                ->Iterations(1);
        }
    }
    const struct {
        const char* name;
        int mode;
    } txModes[] = {{"AM", 0}, {"SAM", 1}, {"DSB", 2}, {"LSB", 3}, {"USB", 4}};
    for (const auto& t : txModes)
        add(std::string("Channel tx ") + t.name + ", blocks of 4096", "ours", channelTx, t.mode);
    for (int channels : {1, 4, 16}) {
        const std::string op = "Engine fan-out to " + std::to_string(channels) + " channels";
        add(op, "ours", fanOut, channels)->UseRealTime();
        add(op, "memcpy", fanOutMemcpy, channels)->UseRealTime();
    }
    // Worst times: bench/report takes this statistic's counters.
    const auto largest = [](const std::vector<double>& v) {
        return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
    };
    add("Channel setters, lock hold", "ours", setterHolds, false)
        ->Iterations(1)
        ->ComputeStatistics("max", largest);
    add("Channel setters, lock hold while process runs", "ours", setterHolds, true)
        ->Iterations(1)
        ->ComputeStatistics("max", largest);
    return true;
}();

} // namespace
