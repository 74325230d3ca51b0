// The channel under five threads: process on one, a writer filling the input ring with
// sequence-numbered samples, a control thread changing every setting (start and stop
// included), transmit on a fourth and a reader draining the transmit buffer and the IQ tap on
// a fifth. Nothing may crash or race; audio and transmit IQ stay within [-1, 1]; the tap hands
// out the raw samples in order, without duplicates (starts may drop some).
#include "engine/dspchannel.h"
#include "plugin/host/channelsinkabstract.h"
#include "ringprobe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using cd = Zelvaro::complex<double>;

// Each bound is tested positively. A NaN fails those comparisons, so it counts as out of range,
// while exactly -1.0 and 1.0 pass.
bool inUnitRange(const cd& s)
{
    return s.re >= -1.0 && s.re <= 1.0 && s.im >= -1.0 && s.im <= 1.0;
}

// Counts what it is given and notes any sample outside [-1, 1] (NaN included).
class CheckingSink : public ChannelSinkAbstract
{
public:
    void writeAudio(Zelvaro::complex<double>* samples, int count) override
    {
        for (int i = 0; i < count; ++i)
            if (!inUnitRange(samples[i]))
                outOfRange.fetch_add(1);
        blocks.fetch_add(1);
        audio.fetch_add(count);
    }
    void setSmeter(Real) override { levels.fetch_add(1); }

    // The main thread reads these totals after the join, so they are final when the expectations
    // run.
    std::atomic<long> blocks{0}, audio{0}, levels{0}, outOfRange{0};
};

TEST(DspChannelStress, FiveThreads)
{
    DspChannel channel;
    channel.setSrcSampleRate(192000.0);
    channel.setDstSampleRate(48000.0);
    SmartBufferEvent txBuffer(131072);
    channel.setTxBuffer(&txBuffer);
    std::shared_ptr<SmartBufferEvent> tap = channel.iqBuffer();
    CheckingSink sink;
    channel.start(&sink);

    std::atomic<bool> done{false};
    std::atomic<long> processCalls{0}, transmits{0}, txOutOfRange{0}, tapOutOfOrder{0},
        tapSamples{0}, txSamples{0};

    std::thread processor([&] {
        while (!done.load()) {
            channel.process();
            processCalls.fetch_add(1);
            std::this_thread::yield();
        }
    });

    std::thread writer([&] {
        std::vector<cd> block(3000);
        double next = 1.0;
        while (!done.load()) {
            for (cd& s : block) {
                // The real part carries the sequence number scaled by 1e-7. Counting starts at 1,
                // so a written sample never has a real part of 0, and the reader can tell samples
                // from the zeros of pre-filling.
                s = cd(next * 1e-7, std::sin(next * 0.3));
                next += 1.0;
            }
            if (!channel.inputBuffer()->write(block.data(), uint(block.size())))
                next -= double(block.size()); // refused: the same numbers again
            std::this_thread::yield();
        }
    });

    std::thread control([&] {
        const double src[] = {192000.0, 96000.0, 8000.0, 2500000.0};
        const double dst[] = {48000.0, 44100.0};
        int step = 0;
        while (!done.load()) {
            const int k = step++;
            // The source rate changes at each step and the destination rate after four, so eight
            // steps cover every pairing. At k = 5 the pair is src[1] = 96000 and dst[1] = 44100.
            channel.setSrcSampleRate(src[k % 4]);
            channel.setDstSampleRate(dst[(k / 4) % 2]);
            channel.setMode(k % 10);
            // The low edge runs from -3000 to -2400 and the high edge from 3000 down to 2600, so
            // low stays below high. The periods 7 and 5 repeat a pair of edges after 35 steps.
            channel.setFilter(-3000.0 + k % 7 * 100.0, 3000.0 - k % 5 * 100.0);
            channel.setFrequency(double(k % 11) * 1000.0 - 5000.0);
            channel.setAgcEnabled(k % 3 != 0);
            // Modes 0 and 5 switch the AGC off by themselves. At k = 5 the switch above passes
            // true and the mode then turns the AGC off again.
            channel.setAgcMode(k % 6);
            channel.setAgcLevel(-50.0 + k % 9);
            channel.setAgcMaxGain(60.0 + k % 13);
            channel.setAutoNotch(k % 2 == 0);
            channel.setVolume(double(k % 8) * -3.0);
            channel.setCwPitch(400.0 + k % 4 * 200.0);
            channel.setTxLatency(ushort(50 + k % 10 * 40));
            if (k % 5 == 0)
                channel.resetTx();
            // This also holds at k = 0, so the first pass already restarts the channel while the
            // other threads are using it.
            if (k % 7 == 0) {
                channel.stop();
                channel.start(&sink);
            }
            (void)channel.autoNotch();
            (void)channel.txSampleRate();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    std::thread transmitter([&] {
        std::vector<cd> audio(960);
        long n = 0;
        while (!done.load()) {
            for (cd& s : audio) {
                // n keeps counting from block to block, so the tone continues without a phase jump
                // at the block borders. The peak of 0.8 leaves room below the limit of 1 that the
                // reader checks.
                s = cd(0.8 * std::sin(double(n) * 0.13), 0.0);
                ++n;
            }
            channel.transmit(audio.data(), int(audio.size()));
            transmits.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    std::thread reader([&] {
        std::vector<cd> buf(16384);
        double last = 0.0;
        while (!done.load()) {
            const uint tx = RingProbe::queued(txBuffer);
            if (tx > 0) {
                // The transmit buffer can hold 131072 samples but buf takes 16384, so a larger
                // backlog is read over several passes.
                const uint n = std::min<uint>(tx, uint(buf.size()));
                txBuffer.read(buf.data(), n);
                for (uint i = 0; i < n; ++i)
                    if (!inUnitRange(buf[i]))
                        txOutOfRange.fetch_add(1);
                txSamples.fetch_add(n);
            }
            const uint iq = RingProbe::queued(*tap);
            if (iq > 0) {
                // No clamp is needed here as long as buf is as large as the tap, which holds 16384
                // samples.
                tap->read(buf.data(), iq);
                for (uint i = 0; i < iq; ++i) {
                    if (buf[i].re == 0.0)
                        continue; // zeros while pre-filling again after a start
                    // Written as a negation so that a NaN counts as disorder too. last is kept
                    // across restarts: after 5e-7 a jump to 9e-7 passes as a gap, but a second
                    // 5e-7 or anything smaller is counted.
                    if (!(buf[i].re > last))
                        tapOutOfOrder.fetch_add(1);
                    last = buf[i].re;
                }
                tapSamples.fetch_add(iq);
            }
            std::this_thread::yield();
        }
    });

    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    done = true;
    // Each loop looks at done at its top and finishes the pass it is in. The join must come before
    // the checks and before the locals go away, since the threads hold them by reference.
    for (std::thread* t : {&processor, &writer, &control, &transmitter, &reader})
        t->join();

    EXPECT_GT(processCalls.load(), 0);
    EXPECT_GT(sink.blocks.load(), 0);
    // Each audio block must come with exactly one level report. The equality can be exact because
    // no thread is running any more.
    EXPECT_EQ(sink.blocks.load(), sink.levels.load());
    EXPECT_EQ(sink.outOfRange.load(), 0);
    EXPECT_GT(transmits.load(), 0);
    EXPECT_GT(txSamples.load(), 0);
    EXPECT_EQ(txOutOfRange.load(), 0);
    // The counts above zero give the error counts their meaning: with no samples read, zero
    // samples out of order would prove nothing.
    EXPECT_GT(tapSamples.load(), 0);
    EXPECT_EQ(tapOutOfOrder.load(), 0);
}

} // namespace
