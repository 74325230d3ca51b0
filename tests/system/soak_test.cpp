// The whole engine run as a host runs it, for a bounded time (VELMOR_SOAK_SECONDS, 20 s by
// default; the same bound under the sanitizers, which only do less work in it): two receivers
// at 2.4 MHz and 192 kHz fed by a driver thread with sequence-numbered IQ, eight channels in
// every mode each processed by a host thread of its own, a transmit thread and a driver thread
// pulling the transmit callback, a control thread that changes every setting at random (bad
// values included), churns channels and stops and starts channels and the engine, reads the
// announced spectra, and a watchdog that ends a stuck run with every thread's last step.
//
// What it proves. Four channels (the steady ones, two per receiver) are never detached or
// stopped. The driver keeps at most one input ring's capacity of samples in flight between its
// callback and the slowest steady channel's IQ tap, so no buffer on their road can overflow:
// the engine thread must report no skip, and a steady tap must show every accepted sample once
// and in order, save exactly the samples a restart of the engine empties out of a receiver
// thread's buffer (measured while stopped) and at most two per switch of a noise blanker (its
// two-sample delay line: two zeros when it comes on, two samples when it goes off). The tap is
// read from inside the sink after every block, so the tap itself never drops. The other four
// channels are churned: their taps must be in order without duplicates or corrupt samples; the
// receiver threads' skips they cause are counted and reported. Audio is finite and within
// [-1, 1], transmit IQ too, every spectrum read finite, and resident memory flat after warm-up.
#include "soak.h"

#include "engine/dspchannel.h"
#include "engine/ringprobe.h"
#include "engine/velmortesting.h"
#include "plugin/host/channelsinkabstract.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

using soak::cd;
using Clock = std::chrono::steady_clock;

constexpr int kReceivers = 2;
constexpr int kSlots = 8;
constexpr int kSteady = 4; // places 0 to 3; slot i lives on receiver i % 2
const double kInputRate[kReceivers] = {2400000.0, 192000.0};
constexpr double kAudioRate = 48000.0;
constexpr double kTxRate = 48000.0;
constexpr uint64_t kInFlight = DspChannel::InputCapacity; // samples, driver to steady tap

double nan() { return std::numeric_limits<double>::quiet_NaN(); }
double inf() { return std::numeric_limits<double>::infinity(); }

int soakSeconds()
{
    const char* s = std::getenv("VELMOR_SOAK_SECONDS");
    const int v = s ? std::atoi(s) : 0;
    return v > 0 ? v : 20;
}

bool audible(const cd& s)
{
    return std::isfinite(s.re) && std::isfinite(s.im) && std::fabs(s.re) <= 1.0
        && std::fabs(s.im) <= 1.0;
}

// Everything one channel slot's tap delivered, per receiver. Written by the slot's host thread
// (under the slot's lock); lastSeen is read by the driver for its pacing.
struct TapRecord {
    std::atomic<uint64_t> lastSeen[kReceivers] = {{0}, {0}}; // newest number, 0 before any
    uint64_t count[kReceivers] = {0, 0};
    uint64_t missing[kReceivers] = {0, 0}; // numbers passed over between samples
    uint64_t zeros = 0, corrupt = 0, disordered = 0;

    void take(const cd* s, uint n)
    {
        for (uint i = 0; i < n; ++i) {
            if (s[i].re == 0.0 && s[i].im == 0.0) {
                ++zeros;
                continue;
            }
            uint64_t seq;
            int r;
            if (!soak::decode(s[i], seq, r) || r < 0 || r >= kReceivers) {
                ++corrupt;
                continue;
            }
            const uint64_t last = lastSeen[r].load(std::memory_order_relaxed);
            if (seq <= last) {
                ++disordered;
                continue;
            }
            missing[r] += seq - last - 1;
            ++count[r];
            lastSeen[r].store(seq, std::memory_order_relaxed);
        }
    }
};

// Audio checks of one slot, kept across the channels that slot holds in turn.
struct AudioRecord {
    std::atomic<uint64_t> blocks{0}, samples{0}, outOfRange{0}, levels{0}, badLevels{0},
        badCounts{0};
};

// The host's sink: checks the audio and empties the channel's IQ tap after every block, on the
// channel's process thread (the tap holds exactly one largest block).
class SoakSink : public ChannelSinkAbstract
{
public:
    SoakSink(SmartBufferEvent* tap, TapRecord* record, AudioRecord* audio, soak::Progress* progress)
        : tap(tap), record(record), audio(audio), progress(progress),
          scratch(DspChannel::TapCapacity)
    {
    }
    void writeAudio(cd* samples, int count) override
    {
        if (count < 0 || count > 16384 || (count > 0 && !samples)) {
            audio->badCounts.fetch_add(1);
        } else {
            uint64_t bad = 0;
            for (int i = 0; i < count; ++i)
                bad += audible(samples[i]) ? 0 : 1;
            audio->outOfRange.fetch_add(bad);
            audio->samples.fetch_add(uint64_t(count));
        }
        audio->blocks.fetch_add(1);
        // One process call may drain for ever while the stream keeps up: each block counts.
        progress->mark("process: block");
        drainTap();
    }
    void setSmeter(Real dbm) override
    {
        audio->levels.fetch_add(1);
        if (std::isnan(dbm))
            audio->badLevels.fetch_add(1);
    }
    // The channel's process thread only.
    void drainTap()
    {
        const uint q = RingProbe::queued(*tap);
        if (q == 0)
            return;
        tap->read(scratch.data(), q);
        record->take(scratch.data(), q);
    }

private:
    SmartBufferEvent* tap;
    TapRecord* record;
    AudioRecord* audio;
    soak::Progress* progress;
    std::vector<cd> scratch;
};

// One channel place of the host. lock is the host's own: its process thread holds it around
// process and the tap, the control thread to replace the channel.
struct Slot {
    std::mutex lock;
    std::unique_ptr<DspChannel> channel;
    std::unique_ptr<SoakSink> sink;
    TapRecord record;
    AudioRecord audio;
    int receiver = -1; // attached receiver, -1 when detached; control thread
    int mode = 0;
    bool steady = false;
    soak::Progress progress;
};

// A fresh channel for slot s in its mode, started with its sink. Control thread.
void makeChannel(Slot& s, double src)
{
    s.channel.reset(new DspChannel);
    s.channel->setSrcSampleRate(src);
    s.channel->setDstSampleRate(kAudioRate);
    s.channel->setMode(s.mode);
    s.channel->setFilter(s.mode == 7 ? -80000.0 : -3000.0, s.mode == 7 ? 80000.0 : 3000.0);
    s.sink.reset(new SoakSink(s.channel->iqBuffer().get(), &s.record, &s.audio, &s.progress));
    s.channel->start(s.sink.get());
}

// Values a host may pass, sane and not: zero, negatives, NaN, infinities, extremes.
template <typename T, size_t N>
T pick(std::mt19937_64& rng, const std::array<T, N>& values)
{
    return values[rng() % N];
}

const std::array<double, 16> kBadDoubles = {0.0, -1.0, -1e9, 1e300, -1e300, DBL_MIN, 1e-300,
    DBL_MAX, -DBL_MAX, 0.0, -0.0, 1e9, 0.5, -5e5, 0.0, 1.0};
const std::array<int, 8> kBadInts = {0, -1, INT_MIN, INT_MAX, 10, 100, -100, 1 << 30};
const std::array<int, 5> kBadReceivers = {-1, kReceivers, -100, INT_MIN, INT_MAX};

double badDouble(std::mt19937_64& rng)
{
    switch (rng() % 4) {
    case 0: return nan();
    case 1: return (rng() & 1) ? inf() : -inf();
    default: return pick(rng, kBadDoubles);
    }
}

// A random value: mostly from [lo, hi], sometimes a bad one.
double value(std::mt19937_64& rng, double lo, double hi)
{
    if (rng() % 4 == 0)
        return badDouble(rng);
    return lo + (hi - lo) * double(rng() % 1000001) / 1000000.0;
}

// One random setter (or getter) call on ch. Control thread.
void randomSetting(DspChannel& ch, std::mt19937_64& rng, double src)
{
    switch (rng() % 18) {
    case 0: ch.setSrcSampleRate(rng() % 3 == 0 ? badDouble(rng) : src); break;
    case 1: ch.setDstSampleRate(rng() % 3 == 0 ? badDouble(rng) : (rng() & 1 ? 48000.0 : 44100.0)); break;
    case 2: ch.setTxSampleRate(value(rng, 8000.0, 192000.0)); break;
    case 3: ch.setMode(rng() % 4 == 0 ? pick(rng, kBadInts) : int(rng() % 10)); break;
    case 4: ch.setAgcLevel(value(rng, -80.0, 20.0)); break;
    case 5: ch.setAgcMaxGain(value(rng, 0.0, 130.0)); break;
    case 6: ch.setAgcEnabled(rng() & 1); break;
    case 7: ch.setAgcMode(rng() % 4 == 0 ? pick(rng, kBadInts) : int(rng() % 6)); break;
    case 8: ch.setAutoNotch(rng() & 1); break;
    case 9: ch.setVolume(value(rng, -70.0, 10.0)); break;
    case 10: ch.setFrequency(value(rng, -src / 2.0, src / 2.0)); break;
    case 11: ch.setFilter(value(rng, -20000.0, 0.0), value(rng, 0.0, 20000.0)); break;
    case 12: ch.setCwPitch(value(rng, 100.0, 2000.0)); break;
    case 13: ch.setTxLatency(ushort(rng() % 4 == 0 ? (rng() & 1 ? 0 : 65535) : 50 + rng() % 900)); break;
    case 14: ch.resetTx(); break;
    case 15:
        (void)ch.srcSampleRate(); (void)ch.dstSampleRate(); (void)ch.txSampleRate();
        (void)ch.mode(); (void)ch.agcLevel(); (void)ch.agcMaxGain(); (void)ch.isAgcEnabled();
        (void)ch.agcMode(); (void)ch.autoNotch(); (void)ch.volume(); (void)ch.frequency();
        (void)ch.filterLow(); (void)ch.filterHigh(); (void)ch.cwPitch(); (void)ch.isRunning();
        (void)ch.txBuffer(); (void)ch.inputBuffer(); (void)ch.iqBuffer();
        break;
    default:
        // Back to sane settings now and then, so that every mode keeps producing audio.
        ch.setMode(ch.mode() < 0 || ch.mode() > 7 ? int(rng() % 8) : ch.mode());
        ch.setVolume(0.0);
        ch.setAgcMode(1 + int(rng() % 4));
        ch.setFilter(-3000.0, 3000.0);
        ch.setFrequency(0.0);
        break;
    }
}

} // namespace

TEST(Soak, WholeEngineUnderLoadFaultsAndBadInput)
{
    const int seconds = soakSeconds();
    const auto begin = Clock::now();
    const auto runEnd = begin + std::chrono::seconds(seconds);
    const auto warmEnd = begin + std::chrono::milliseconds(std::max(3000, seconds * 250));
    const double stallSeconds = VELMOR_SOAK_SANITIZED ? 30.0 : 8.0;
    const uint64_t seed = 0x5eed0000ULL + uint64_t(seconds);
    std::printf("soak: %d s, seed %llx\n", seconds, (unsigned long long)seed);

    soak::MessageCounter messages;
    Velmor v;
    v.setReceivers(kReceivers);
    v.setTransmitters(kReceivers);
    v.setTxSampleRate(kTxRate);
    for (int r = 0; r < kReceivers; ++r) {
        v.setSrcSampleRate(r, kInputRate[r]);
        v.setDstSampleRate(r, kAudioRate);
    }
    v.setSpectrumSize(2048);

    std::array<Slot, kSlots> places;
    for (int i = 0; i < kSlots; ++i) {
        Slot& s = places[size_t(i)];
        s.steady = i < kSteady;
        s.mode = i; // modes 0 to 7
        s.receiver = i % kReceivers;
        s.progress.name = "host " + std::to_string(i);
        makeChannel(s, kInputRate[s.receiver]);
        v.addChannel(s.channel.get(), s.receiver);
    }

    // Spectra are read where they are announced, on this thread.
    std::atomic<uint64_t> spectraRead{0}, spectraBad{0};
    std::vector<float> spectrum(DspSpectrum::maxSize);
    QObject::connect(&v, &VelmorAbstract::spectrumRxChanged, &v, [&](int receiver) {
        const int n = v.spectrumSize();
        if (n < 2 || n > DspSpectrum::maxSize) {
            spectraBad.fetch_add(1);
            return;
        }
        std::fill(spectrum.begin(), spectrum.begin() + n, std::numeric_limits<float>::quiet_NaN());
        v.readSpectrumRx(receiver, spectrum.data(), n);
        if (!v.isRunning())
            return;
        for (int i = 0; i < n; ++i)
            if (!std::isfinite(spectrum[size_t(i)])) {
                spectraBad.fetch_add(1);
                break;
            }
        spectraRead.fetch_add(1);
    });
    v.start();

    std::atomic<bool> done{false};
    std::atomic<bool> driverDone{false};
    soak::Progress driverRx("rx driver"), driverTx("tx driver"), transmitter("transmitter"),
        control("control");

    // The driver: blocks of 50 to 8,049 samples (now and then up to 40,000), numbered per
    // receiver from 1. A refused block is pushed again; it waits while the slowest steady
    // channel of that receiver is a full ring behind.
    uint64_t next[kReceivers] = {1, 1};
    std::atomic<uint64_t> accepted[kReceivers] = {{0}, {0}};
    std::atomic<uint64_t> refused{0}, paced{0};
    std::thread rxDriver([&] {
        std::mt19937_64 rng(seed + 1);
        std::vector<cd> block(40000);
        while (!driverDone.load()) {
            bool pushed = false;
            for (int r = 0; r < kReceivers; ++r) {
                driverRx.mark("choose");
                const uint32_t n = rng() % 64 == 0 ? 16384 + uint32_t(rng() % 23616)
                                                   : 50 + uint32_t(rng() % 8000);
                bool room = true;
                for (int i = r; i < kSteady; i += kReceivers)
                    if (next[r] - 1 + n - places[size_t(i)].record.lastSeen[r].load() > kInFlight)
                        room = false;
                if (!room) {
                    paced.fetch_add(1);
                    continue;
                }
                for (uint32_t i = 0; i < n; ++i)
                    block[i] = soak::encode(next[r] + i, r);
                driverRx.mark("callbackRx");
                if (v.callbackRx(block.data(), nullptr, int(n), r)) {
                    next[r] += n;
                    accepted[r].fetch_add(n);
                    pushed = true;
                } else {
                    refused.fetch_add(1);
                }
            }
            driverRx.mark("idle");
            if (!pushed)
                std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        driverRx.mark("ended");
    });

    // The driver's transmit side: 10 ms blocks at the transmit rate from every transmitter.
    std::atomic<uint64_t> txBlocks{0}, txRefused{0}, txOutOfRange{0}, txNonZero{0};
    std::thread txDriver([&] {
        std::vector<cd> tx(480);
        auto due = Clock::now();
        while (!done.load()) {
            for (int t = 0; t < kReceivers; ++t) {
                driverTx.mark("callbackTx");
                if (!v.callbackTx(nullptr, tx.data(), int(tx.size()), t)) {
                    txRefused.fetch_add(1);
                    continue;
                }
                txBlocks.fetch_add(1);
                for (const cd& s : tx) {
                    if (!audible(s))
                        txOutOfRange.fetch_add(1);
                    if (s.re != 0.0 || s.im != 0.0)
                        txNonZero.fetch_add(1);
                }
            }
            driverTx.mark("sleep");
            due += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(due);
            if (Clock::now() > due + std::chrono::milliseconds(200))
                due = Clock::now(); // fell behind (a slow sanitizer run): do not catch up
        }
        driverTx.mark("ended");
    });

    // The host's transmit thread: audio through one channel per transmitter (the steady places
    // 0 and 1), mostly tones at about the audio rate, sometimes bad samples or counts.
    std::thread txThread([&] {
        std::mt19937_64 rng(seed + 2);
        std::vector<cd> audio(40000);
        double phase = 0.0;
        auto due = Clock::now();
        while (!done.load()) {
            for (int t = 0; t < kReceivers; ++t) {
                transmitter.mark("fill");
                int n = 480;
                const uint64_t k = rng() % 50;
                if (k == 0)
                    n = 20000 + int(rng() % 20000); // longer than the transmit work block
                for (int i = 0; i < std::max(n, 0); ++i) {
                    phase += 0.07;
                    audio[size_t(i)] = cd(0.9 * std::sin(phase), 0.0);
                }
                if (k == 1)
                    audio[rng() % 480] = cd(nan(), inf());
                if (k == 2)
                    audio[rng() % 480] = cd(1e300, -1e300);
                if (k == 3)
                    n = (rng() & 1) ? 0 : -int(rng() % 100000);
                transmitter.mark("transmit");
                if (k == 4)
                    places[size_t(t)].channel->transmit(nullptr, 480);
                else
                    places[size_t(t)].channel->transmit(audio.data(), n);
            }
            transmitter.mark("sleep");
            due += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(due);
            if (Clock::now() > due + std::chrono::milliseconds(200))
                due = Clock::now();
        }
        transmitter.mark("ended");
    });

    // A host thread per channel: process, then the tap for blocks that reached no sink.
    std::vector<std::thread> hosts;
    for (int i = 0; i < kSlots; ++i) {
        hosts.emplace_back([&, i] {
            Slot& s = places[size_t(i)];
            while (!done.load()) {
                s.progress.mark("lock");
                {
                    std::lock_guard<std::mutex> lock(s.lock);
                    s.progress.mark("process");
                    s.channel->process();
                    s.progress.mark("tap");
                    s.sink->drainTap();
                }
                s.progress.mark("sleep");
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            s.progress.mark("ended");
        });
    }

    // The watchdog: a thread without progress for stallSeconds ends the run with every
    // thread's last step.
    std::vector<soak::Progress*> watched = {&driverRx, &driverTx, &transmitter, &control};
    for (Slot& s : places)
        watched.push_back(&s.progress);
    std::thread watchdog([&] {
        std::vector<uint64_t> last(watched.size(), 0);
        std::vector<Clock::time_point> since(watched.size(), Clock::now());
        while (!done.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const auto now = Clock::now();
            for (size_t i = 0; i < watched.size(); ++i) {
                const uint64_t steps = watched[i]->steps.load();
                if (steps != last[i] || done.load()) {
                    last[i] = steps;
                    since[i] = now;
                } else if (std::chrono::duration<double>(now - since[i]).count() > stallSeconds) {
                    std::fprintf(stderr, "soak: %s made no progress for %.0f s; last steps:\n",
                                 watched[i]->name.c_str(), stallSeconds);
                    for (size_t j = 0; j < watched.size(); ++j) {
                        const soak::Progress* p = watched[j];
                        const bool moved = p->steps.load() != last[j];
                        std::fprintf(stderr, "  %-12s %-16s after %llu steps, %.1f s ago\n",
                                     p->name.c_str(), p->step.load(),
                                     (unsigned long long)p->steps.load(),
                                     moved ? 0.0 : std::chrono::duration<double>(now - since[j]).count());
                    }
                    std::fflush(stderr);
                    std::abort();
                }
            }
        }
    });

    // The control thread (this one, which also runs the event loop for the spectra).
    std::mt19937_64 rng(seed);
    uint64_t discarded[kReceivers] = {0, 0}; // receiver-thread samples an engine start empties
    uint64_t blankerOn[kReceivers] = {0, 0}, blankerOff[kReceivers] = {0, 0};
    bool blankerRequest[kReceivers] = {false, false};
    uint64_t steps = 0, engineRestarts = 0, reattached = 0, recreated = 0, channelRestarts = 0,
             removeMismatch = 0;
    uint64_t baseline = 0, peak = 0;
    // Resident memory with every channel at its receiver's rates: odd rates build resamplers
    // of up to a few hundred megabytes, which are no leak; the same settings make the readings
    // comparable.
    auto settledResident = [&] {
        control.mark("settle");
        for (Slot& s : places) {
            s.channel->setSrcSampleRate(kInputRate[s.receiver < 0 ? s.mode % kReceivers : s.receiver]);
            s.channel->setDstSampleRate(kAudioRate);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return soak::footprint();
    };
    auto lastRestart = Clock::now();
    auto lastRss = Clock::now();
    while (Clock::now() < runEnd) {
        control.mark("choose");
        const uint64_t what = rng() % 100;
        Slot& s = places[size_t(rng() % kSlots)];
        Slot& churned = places[size_t(kSteady + rng() % (kSlots - kSteady))];
        if (what < 55) {
            control.mark("channel setter");
            const double src = kInputRate[s.receiver < 0 ? 0 : s.receiver];
            randomSetting(*s.channel, rng, src);
        } else if (what < 60) {
            control.mark("steady rates");
            for (int i = 0; i < kSteady; ++i) {
                places[size_t(i)].channel->setSrcSampleRate(kInputRate[i % kReceivers]);
                places[size_t(i)].channel->setDstSampleRate(kAudioRate);
            }
        } else if (what < 62) {
            control.mark("blanker");
            const bool on = rng() & 1;
            const int r = rng() % 4 == 0 ? pick(rng, kBadInts) : int(rng() % kReceivers);
            v.setNoiseBlancer(on, r);
            if (r >= 0 && r < kReceivers && on != blankerRequest[r]) {
                (on ? blankerOn : blankerOff)[r] += 1;
                blankerRequest[r] = on;
            }
        } else if (what < 65) {
            control.mark("spectrum size");
            static const std::array<int, 11> sizes = {256, 1024, 2048, 32768, 3, 1000, 0, -1,
                                                     INT_MIN, INT_MAX, 65536};
            v.setSpectrumSize(pick(rng, sizes));
        } else if (what < 68) {
            control.mark("engine pitch");
            v.setCwPitch(value(rng, 200.0, 1600.0));
        } else if (what < 76) {
            control.mark("attach");
            if (churned.receiver >= 0) {
                if (!v.removeChannel(churned.channel.get()))
                    ++removeMismatch;
                churned.receiver = -1;
            } else {
                // A receiver that does not exist first: nothing may happen.
                v.addChannel(churned.channel.get(), pick(rng, kBadReceivers));
                const int r = int(rng() % kReceivers);
                v.addChannel(churned.channel.get(), r);
                churned.receiver = r;
                ++reattached;
            }
        } else if (what < 84) {
            control.mark("channel start");
            if (churned.channel->isRunning()) {
                churned.channel->stop();
            } else {
                churned.channel->start(churned.sink.get());
                ++channelRestarts;
            }
        } else if (what < 87) {
            control.mark("recreate");
            churned.channel->stop(); // its process returns after the block under way
            std::lock_guard<std::mutex> lock(churned.lock);
            if (churned.receiver >= 0 && !v.removeChannel(churned.channel.get()))
                ++removeMismatch;
            churned.channel.reset();
            const int r = int(rng() % kReceivers);
            makeChannel(churned, v.srcSampleRate(r));
            v.addChannel(churned.channel.get(), r);
            churned.receiver = r;
            ++recreated;
        } else if (what < 90) {
            control.mark("engine rates");
            const int r = rng() % 3 == 0 ? pick(rng, kBadInts) : int(rng() % kReceivers) - 1;
            if (rng() & 1)
                v.setSrcSampleRate(r, rng() % 3 == 0 ? badDouble(rng) : kInputRate[rng() % 2]);
            else
                v.setDstSampleRate(r, rng() % 3 == 0 ? badDouble(rng) : kAudioRate);
            if (rng() % 3 == 0)
                for (int i = 0; i < kReceivers; ++i) {
                    v.setSrcSampleRate(i, kInputRate[i]);
                    v.setDstSampleRate(i, kAudioRate);
                }
        } else if (what < 94) {
            control.mark("engine bad calls");
            float few[4] = {0, 0, 0, 0};
            v.readSpectrumRx(int(rng() % 3) - 1, few, 4);
            v.readSpectrumRx(0, nullptr, v.spectrumSize());
            v.readSpectrumTx(0, few, 4);
            v.readSpectrumBs(0, few, 4);
            v.setReceivers(kReceivers); // refused while running
            v.setTransmitters(pick(rng, std::array<int, 3>{0, -1, INT_MIN}));
            (void)v.callbackBs(nullptr, nullptr, 0, 0);
            (void)v.receivers();
            (void)v.transmitters();
            (void)v.srcSampleRate(pick(rng, kBadInts));
            (void)v.dstSampleRate(int(rng() % 3));
            (void)v.txSampleRate();
            (void)v.removeChannel(nullptr);
            v.addChannel(nullptr, 0);
        } else if (what < 95 && Clock::now() - lastRestart > std::chrono::milliseconds(800)) {
            control.mark("engine stop");
            v.stop();
            for (int r = 0; r < kReceivers; ++r)
                discarded[r] += VelmorProbe::receiver(v, r)->buffer()->available();
            std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 30));
            control.mark("engine start");
            v.start();
            ++engineRestarts;
            lastRestart = Clock::now();
        }
        ++steps;
        control.mark("events");
        QCoreApplication::processEvents();
        if (Clock::now() - lastRss > std::chrono::milliseconds(500)) {
            const uint64_t rss = soak::residentBytes();
            if (std::getenv("VELMOR_SOAK_VERBOSE"))
                std::printf("soak: %.1f s resident %.1f MB heap %.1f MB\n",
                            std::chrono::duration<double>(Clock::now() - begin).count(),
                            double(rss) / 1048576.0, double(soak::heapBytes()) / 1048576.0);
            if (Clock::now() >= warmEnd) {
                if (baseline == 0)
                    baseline = settledResident();
                peak = std::max(peak, rss);
            }
            lastRss = Clock::now();
        }
        control.mark("sleep");
        std::this_thread::sleep_for(std::chrono::microseconds(200 + rng() % 1500));
    }

    // Wind down: sane rates for the steady channels, the driver stops, everything in flight
    // reaches the steady taps (each stage may keep back fewer than 50 samples, the blanker two).
    control.mark("drain");
    for (int i = 0; i < kSteady; ++i) {
        places[size_t(i)].channel->setSrcSampleRate(kInputRate[i % kReceivers]);
        places[size_t(i)].channel->setDstSampleRate(kAudioRate);
    }
    const uint64_t settled = settledResident();
    driverDone.store(true);
    rxDriver.join();
    const uint64_t tail = 49 + 49 + 2;
    const auto drainEnd = Clock::now() + std::chrono::seconds(VELMOR_SOAK_SANITIZED ? 60 : 20);
    auto drained = [&] {
        for (int i = 0; i < kSteady; ++i)
            if (next[i % kReceivers] - 1 - places[size_t(i)].record.lastSeen[i % kReceivers].load() > tail)
                return false;
        return true;
    };
    while (!drained() && Clock::now() < drainEnd) {
        control.mark("drain");
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    done.store(true);
    for (std::thread& t : hosts)
        t.join();
    txThread.join();
    txDriver.join();
    watchdog.join();
    v.stop();
    for (Slot& s : places)
        if (s.receiver >= 0)
            v.removeChannel(s.channel.get());

    // The report.
    std::printf("soak: %llu control steps, %llu engine restarts, %llu re-attaches, %llu channel "
                "restarts, %llu channels recreated\n",
                (unsigned long long)steps, (unsigned long long)engineRestarts,
                (unsigned long long)reattached, (unsigned long long)channelRestarts,
                (unsigned long long)recreated);
    std::printf("soak: accepted %llu + %llu samples, %llu callbacks refused, %llu paced waits; "
                "receiver skips %llu (%llu samples), engine skips %llu, callback skips %llu\n",
                (unsigned long long)accepted[0].load(), (unsigned long long)accepted[1].load(),
                (unsigned long long)refused.load(), (unsigned long long)paced.load(),
                (unsigned long long)messages.receiverSkips.load(),
                (unsigned long long)messages.receiverSkipped.load(),
                (unsigned long long)messages.engineSkips.load(),
                (unsigned long long)messages.callbackSkips.load());
    std::printf("soak: spectra read %llu, transmit blocks %llu (refused %llu, non-zero samples "
                "%llu), warnings %llu, other lines %llu; footprint %.1f MB after warm-up, %.1f MB "
                "at the end (peak %.1f MB)\n",
                (unsigned long long)spectraRead.load(), (unsigned long long)txBlocks.load(),
                (unsigned long long)txRefused.load(), (unsigned long long)txNonZero.load(),
                (unsigned long long)messages.warnings.load(),
                (unsigned long long)messages.other.load(), double(baseline) / 1048576.0,
                double(settled) / 1048576.0, double(peak) / 1048576.0);
    for (const std::string& line : messages.samples())
        std::printf("soak: message: %s\n", line.c_str());

    for (int i = 0; i < kSlots; ++i) {
        const Slot& s = places[size_t(i)];
        const TapRecord& t = s.record;
        std::printf("soak: slot %d mode %d %s: tap %llu + %llu samples, missing %llu + %llu, "
                    "zeros %llu; audio %llu samples in %llu blocks\n",
                    i, s.mode, s.steady ? "steady " : "churned", (unsigned long long)t.count[0],
                    (unsigned long long)t.count[1], (unsigned long long)t.missing[0],
                    (unsigned long long)t.missing[1], (unsigned long long)t.zeros,
                    (unsigned long long)s.audio.samples.load(),
                    (unsigned long long)s.audio.blocks.load());
        EXPECT_EQ(t.corrupt, 0u) << "slot " << i;
        EXPECT_EQ(t.disordered, 0u) << "slot " << i;
        EXPECT_EQ(s.audio.outOfRange.load(), 0u) << "slot " << i;
        EXPECT_EQ(s.audio.badCounts.load(), 0u) << "slot " << i;
        EXPECT_EQ(s.audio.badLevels.load(), 0u) << "slot " << i;
        EXPECT_GT(s.audio.blocks.load(), 0u) << "slot " << i;
        if (!s.steady)
            continue;
        const int r = i % kReceivers;
        EXPECT_EQ(t.count[1 - r], 0u) << "slot " << i;
        // Everything accepted arrived, save what the engine restarts emptied out of the
        // receiver thread and what the blanker's delay line took, and nothing more.
        EXPECT_LE(next[r] - 1 - t.lastSeen[r].load(), tail) << "slot " << i;
        EXPECT_GE(t.missing[r], discarded[r]) << "slot " << i;
        EXPECT_LE(t.missing[r], discarded[r] + 2 * blankerOff[r]) << "slot " << i;
        EXPECT_LE(t.zeros, 2 * blankerOn[r]) << "slot " << i;
        EXPECT_GT(t.count[r], 0u) << "slot " << i;
    }
    EXPECT_EQ(messages.engineSkips.load(), 0u);
    EXPECT_EQ(messages.fatal.load(), 0u);
    EXPECT_EQ(removeMismatch, 0u);
    EXPECT_GT(accepted[0].load(), 0u);
    EXPECT_GT(accepted[1].load(), 0u);
    EXPECT_GT(spectraRead.load(), 0u);
    EXPECT_EQ(spectraBad.load(), 0u);
    EXPECT_GT(txBlocks.load(), 0u);
    EXPECT_GT(txNonZero.load(), 0u);
    EXPECT_EQ(txOutOfRange.load(), 0u);
    // Flat after warm-up. The random control leaves different channels behind (recreated or
    // not, filters and kernels of other sizes), which moves the allocated bytes by up to about
    // 90 MB at a plateau near 860 MB; a leak of channels (80 MB each) or of kernels grows past
    // the bound within the run. The sanitizers' own bookkeeping (ASan's quarantine of freed
    // blocks, TSan's shadow of new addresses) widens their resident size.
    const uint64_t bound = (VELMOR_SOAK_SANITIZED ? 512ULL : 160ULL) << 20;
    EXPECT_LE(settled, baseline + bound) << "baseline " << baseline << ", peak " << peak;
}
