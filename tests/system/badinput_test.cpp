// Every public operation of the engine and of the channel with bad arguments: null pointers,
// 0, negatives, NaN, infinities, INT_MIN, INT_MAX and lengths beyond every buffer, one row
// each. A row must not crash or trip a sanitizer, must log the message the operation has for
// it, and must leave a running engine that still streams: sequence-numbered IQ pushed through
// the driver callback reaches the channel's IQ tap once, in order and without a gap, audio
// stays finite and within [-1, 1], and the transmit callback hands out full blocks.
#include "soak.h"

#include "engine/dspchannel.h"
#include "engine/ringprobe.h"
#include "engine/velmortesting.h"
#include "plugin/host/channelsinkabstract.h"
#include "support/messagelog.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace {

using soak::cd;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
constexpr double kIn = 192000.0;
constexpr double kOut = 48000.0;

// True when both parts are finite and lie in [-1, 1], ends included. It judges receive audio in
// TapSink and transmit blocks in the rows and in transmits().
bool audible(const cd& s)
{
    return std::isfinite(s.re) && std::isfinite(s.im) && std::fabs(s.re) <= 1.0
        && std::fabs(s.im) <= 1.0;
}

// Checks the audio and keeps the tap empty after every block (on the process thread).
class TapSink : public ChannelSinkAbstract
{
public:
    // The scratch buffer is as long as the tap's capacity, so one read can take whatever is
    // queued.
    explicit TapSink(SmartBufferEvent* t) : tap(t), scratch(DspChannel::TapCapacity) {}
    void writeAudio(cd* samples, int count) override
    {
        for (int i = 0; i < count; ++i)
            if (!audible(samples[i]))
                ++outOfRange;
        audio += count;
        drain();
    }
    void setSmeter(Real) override {}
    // Empties the tap and checks the numbering. Called after each audio block and also from the
    // Rig's loops, because a process() call that delivers no audio would otherwise leave the tap
    // filling up.
    void drain()
    {
        // Asks for exactly what is queued, since a read for more than that yields zeros that were
        // not in the stream.
        const uint q = RingProbe::queued(*tap);
        if (q == 0)
            return;
        tap->read(scratch.data(), q);
        for (uint i = 0; i < q; ++i) {
            uint64_t seq;
            int r;
            // Zeros carry no sequence number, so they are counted apart and leave last alone. The
            // rows with replaced input samples rely on this.
            if (scratch[i].re == 0.0 && scratch[i].im == 0.0) {
                ++zeros;
            } else if (!soak::decode(scratch[i], seq, r) || r != 0) {
                // Rig numbers its samples for receiver 0, so a sample that decodes to another
                // receiver counts as corrupt too. last stays put, so a lost number still shows at
                // the next good sample.
                ++corrupt;
            } else {
                // A repeated or reordered number counts as well as a missing one. With last at 10,
                // a 13 adds one gap and sets last to 13, so 14 is in order again: one lost run
                // costs one gap, however long it is.
                if (seq != last + 1)
                    ++gaps;
                last = seq;
            }
        }
    }

    SmartBufferEvent* tap;
    std::vector<cd> scratch;
    long outOfRange = 0, audio = 0, zeros = 0, corrupt = 0, gaps = 0;
    uint64_t last = 0; // newest sequence number seen
};

// A running engine with two receivers and transmitters and one channel on receiver 0, which
// the test thread processes.
struct Rig {
    Velmor v;
    DspChannel ch;
    // Takes its tap pointer from ch, so ch must be declared before it. Members are destroyed in
    // reverse order, so the sink goes before the channel and the channel before the engine.
    TapSink sink{ch.iqBuffer().get()};
    // Starts at 1 because the sink's last starts at 0: the first sample then satisfies last + 1
    // and is not counted as a gap.
    uint64_t next = 1; // next sequence number to push

    Rig()
    {
        // Set before start(), because a running engine refuses a new receiver count, as one of the
        // rows checks.
        v.setReceivers(2);
        v.setTransmitters(2);
        v.setSrcSampleRate(-1, kIn);
        v.setDstSampleRate(-1, kOut);
        v.setSpectrumSize(1024);
        sane();
        ch.start(&sink);
        v.start();
    }
    ~Rig()
    {
        // Detaches the channel while the engine, channel and sink all still exist; members are
        // destroyed only after this body.
        v.removeChannel(&ch);
        v.stop();
    }

    // Every setting back to a sane value, the channel attached to receiver 0 again.
    void sane()
    {
        // Rates come before addChannel, since attaching hands the engine's rates to the channel.
        // Receiver -1 means all receivers here.
        v.setSrcSampleRate(-1, kIn);
        v.setDstSampleRate(-1, kOut);
        v.setTxSampleRate(48000.0);
        v.addChannel(&ch, 0);
        ch.setMode(4);
        ch.setAgcMode(1);
        ch.setAgcLevel(-40.0);
        ch.setAgcMaxGain(120.0);
        ch.setVolume(0.0);
        ch.setFrequency(0.0);
        ch.setFilter(-3000.0, 3000.0);
        ch.setCwPitch(700.0);
        ch.setTxLatency(200);
    }

    // Pushes numbered IQ and processes the channel until every sample but the few that the
    // receiver thread and the channel may keep back (49 each) has reached the tap. A refused
    // block is pushed again; false when the stream stalls.
    bool streams(uint32_t total = 40000)
    {
        std::vector<cd> block(4000);
        const uint64_t end = next + total;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // 98 is 49 for each of the two holders. On the first call end is 40001 and the newest
        // number 40000, so the loop ends once last reaches 39902. The samples kept back come out
        // with the next call's data, which continues the numbering.
        while (sink.last + 98 < end - 1) {
            // The time limit turns a stalled stream into a false result instead of a hung test.
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            if (next < end) {
                const uint32_t n = uint32_t(std::min<uint64_t>(block.size(), end - next));
                for (uint32_t i = 0; i < n; ++i)
                    block[i] = soak::encode(next + i, 0);
                // next moves only when the block is accepted, so a refused block is built again
                // with the same numbers and leaves no gap.
                if (v.callbackRx(block.data(), nullptr, int(n), 0))
                    next += n;
            }
            ch.process();
            sink.drain();
            QCoreApplication::processEvents();
            // Gives the receiver thread time to move the pushed samples on before the next round.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    // Pushes n numbered samples and processes the channel a few times, whatever comes out.
    void feed(uint32_t n)
    {
        std::vector<cd> block(n);
        for (uint32_t i = 0; i < n; ++i)
            block[i] = soak::encode(next + i, 0);
        // Tries for up to 100 pauses of 1 ms. If every try is refused, next stays where it was and
        // the numbers are used by a later push, so giving up here causes no gap.
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (v.callbackRx(block.data(), nullptr, int(n), 0)) {
                next += n;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A fixed number of rounds rather than a wait for output: with a bad setting in place the
        // channel may deliver nothing, and that is allowed here.
        for (int k = 0; k < 5; ++k) {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            ch.process();
            sink.drain();
        }
    }

    // One 480-sample transmit block through the channel and one pull of the callback: a full
    // block, finite and within [-1, 1].
    bool transmits()
    {
        std::vector<cd> audio(480);
        for (size_t i = 0; i < audio.size(); ++i)
            audio[i] = cd(0.5 * std::sin(0.05 * double(i)), 0.0);
        ch.transmit(audio.data(), int(audio.size()));
        // Prefilled with NaN so that a sample the callback leaves unwritten fails audible(). A
        // callback that returned true after filling only part of the block would be caught this
        // way.
        std::vector<cd> tx(480, cd(kNaN, kNaN));
        if (!v.callbackTx(nullptr, tx.data(), int(tx.size()), 0))
            return false;
        for (const cd& s : tx)
            if (!audible(s))
                return false;
        return true;
    }
};

// One table entry. The call gets the shared Rig and may change anything on it that sane()
// restores; other changes it must undo itself.
struct Row {
    const char* name;
    std::function<void(Rig&)> call;
    const char* message; // a line the call must log, or nullptr
    bool interrupts = false; // the row stops the stream on purpose: a gap is allowed
};

// Runs the rows on one rig in order: after each, the message, no sanitizer report (the stage
// runs with them), and a stream that still arrives whole.
void runTable(const std::vector<Row>& rows)
{
    MessageLog log;
    // Built after the log, so it is destroyed first and messages from its shutdown still go to the
    // log.
    Rig rig;
    // A baseline before any row: if the stream does not work untouched, the rows would prove
    // nothing.
    ASSERT_TRUE(rig.streams());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Drops lines from earlier rows and from sane(), so only this row's own call can satisfy
        // its message check.
        log.clear();
        row.call(rig);
        if (row.message) {
            EXPECT_GT(log.count(row.message), 0) << row.name;
        }
        rig.sane();
        // Read after the call and sane(). Samples lost by then show up as a gap when the next
        // number reaches the sink, in the streams() calls below.
        const long gapsBefore = rig.sink.gaps;
        // A stall ends the whole table, as the later rows need a live stream; the other checks
        // only report and go on.
        ASSERT_TRUE(rig.streams()) << row.name;
        if (!row.interrupts) {
            EXPECT_EQ(rig.sink.gaps, gapsBefore) << row.name;
        }
        ASSERT_TRUE(rig.streams()) << row.name; // a second time: nothing lost after the row
        // An interrupting row may add one gap, any other row none. From 3 gaps, an interrupting
        // row passes with 3 or 4; at 5 the expected value is still 4 and the check fails.
        EXPECT_EQ(rig.sink.gaps, gapsBefore + (row.interrupts && rig.sink.gaps > gapsBefore ? 1 : 0))
            << row.name;
        EXPECT_TRUE(rig.transmits()) << row.name;
        // This count and corrupt are never reset, so after one bad sample every later row fails as
        // well. The first row reported is the one to look at.
        EXPECT_EQ(rig.sink.outOfRange, 0) << row.name;
        EXPECT_EQ(rig.sink.corrupt, 0) << row.name;
        EXPECT_TRUE(rig.v.isRunning()) << row.name;
        // Rows that change the receiver or transmitter count must put it back to 2, because sane()
        // does not.
        EXPECT_EQ(rig.v.receivers(), 2) << row.name;
        EXPECT_EQ(rig.v.transmitters(), 2) << row.name;
    }
    EXPECT_GT(rig.sink.audio, 0);
}

// The default 0.25 doubles as a marker: the transmit rows compare against it to see whether a
// buffer was written.
std::vector<cd> samples(size_t n, cd value = cd(0.25, -0.25))
{
    return std::vector<cd>(n, value);
}

} // namespace

TEST(BadInput, EveryEngineOperation)
{
    // The buffer holds 8 samples whatever length claims, so a call with INT_MAX must be refused
    // before any sample is read.
    const auto rxUntouched = [](Rig& r, int length, int index) {
        std::vector<cd> rx = samples(8);
        EXPECT_FALSE(r.v.callbackRx(rx.data(), nullptr, length, index));
    };
    // Checks the return value and that the buffer still holds its 0.25 marker, so a refusal after
    // a partial write fails too.
    const auto txRefused = [](Rig& r, cd* tx, int length, int index) {
        std::vector<cd> mine = samples(16);
        EXPECT_FALSE(r.v.callbackTx(nullptr, tx ? tx : mine.data(), length, index));
        for (const cd& s : mine)
            EXPECT_EQ(s.re, 0.25);
    };
    // Fills the output with 7 and expects it intact. The buffer has 1024 entries, so a length of
    // 1025 must be refused before anything is copied.
    const auto spectrumUntouched = [](Rig& r, int receiver, int length) {
        std::vector<float> data(1024, 7.0f);
        r.v.readSpectrumRx(receiver, data.data(), length);
        for (float x : data)
            EXPECT_EQ(x, 7.0f);
    };
    // The rows share one rig and run in this order. Each must leave the engine running with two
    // receivers, two transmitters and a spectrum size of 1024, none of which sane() restores.
    const std::vector<Row> rows = {
        {"setNoiseBlancer receiver -1", [](Rig& r) { r.v.setNoiseBlancer(true, -1); }, "Error receiver value:"},
        {"setNoiseBlancer receiver = count", [](Rig& r) { r.v.setNoiseBlancer(true, 2); }, "Error receiver value:"},
        {"setNoiseBlancer INT_MIN", [](Rig& r) { r.v.setNoiseBlancer(false, INT_MIN); }, "Error receiver value:"},
        {"setNoiseBlancer INT_MAX", [](Rig& r) { r.v.setNoiseBlancer(true, INT_MAX); }, "Error receiver value:"},
        {"setReceivers while running", [](Rig& r) { r.v.setReceivers(3); }, "Can't set parameter when Velmor running!"},
        {"setReceivers INT_MAX while running", [](Rig& r) { r.v.setReceivers(INT_MAX); }, "Can't set parameter when Velmor running!"},
        {"setTransmitters 0", [](Rig& r) { r.v.setTransmitters(0); }, ") Incorrect input parameter!"},
        {"setTransmitters -1", [](Rig& r) { r.v.setTransmitters(-1); }, ") Incorrect input parameter!"},
        {"setTransmitters INT_MIN", [](Rig& r) { r.v.setTransmitters(INT_MIN); }, ") Incorrect input parameter!"},
        {"setTransmitters INT_MAX", [](Rig& r) { r.v.setTransmitters(INT_MAX); }, ") Incorrect input parameter!"},
        {"addChannel null", [](Rig& r) { r.v.addChannel(nullptr, 0); }, nullptr},
        {"addChannel receiver -1", [](Rig& r) {
             DspChannel other;
             r.v.addChannel(&other, -1);
             // A false result shows that the engine did not keep a pointer to this local channel,
             // which is destroyed when the row returns.
             EXPECT_FALSE(r.v.removeChannel(&other));
         }, nullptr},
        {"addChannel receiver INT_MIN and INT_MAX", [](Rig& r) {
             DspChannel other;
             r.v.addChannel(&other, INT_MIN);
             r.v.addChannel(&other, INT_MAX);
             // With two receivers the valid indexes are 0 and 1, so 2 is the first one past the
             // end.
             r.v.addChannel(&other, 2);
             EXPECT_EQ(other.srcSampleRate(), 1.0); // got no rates: not attached
             EXPECT_FALSE(r.v.removeChannel(&other));
         }, nullptr},
        {"addChannel attached to another receiver", [](Rig& r) {
             // The channel sits on receiver 0 already, so the engine must report the conflict
             // instead of attaching it twice.
             r.v.addChannel(&r.ch, 1);
         }, "Channel already attached to receiver"},
        {"removeChannel null and unattached", [](Rig& r) {
             DspChannel other;
             EXPECT_FALSE(r.v.removeChannel(nullptr));
             EXPECT_FALSE(r.v.removeChannel(&other));
         }, nullptr},
        {"setSrcSampleRate NaN, inf, INT_MIN, INT_MAX", [](Rig& r) {
             r.v.setSrcSampleRate(0, kNaN);
             r.v.setSrcSampleRate(1, -kInf);
             r.v.setSrcSampleRate(INT_MAX, 1.0);
             // Overwrites the NaN and -infinity set above for receivers 0 and 1. The getter
             // differs from the setter: a negative receiver selects none there and reads as 0.0.
             r.v.setSrcSampleRate(INT_MIN, kInf);
             EXPECT_EQ(r.v.srcSampleRate(INT_MIN), 0.0);
             EXPECT_EQ(r.v.srcSampleRate(0), kInf); // a negative receiver set them all
             EXPECT_EQ(r.v.srcSampleRate(INT_MAX), 0.0);
             EXPECT_EQ(r.v.srcSampleRate(-1), 0.0);
             // A channel attached now gets the bad rate and must cope.
             DspChannel other;
             r.v.addChannel(&other, 1);
             EXPECT_TRUE(r.v.removeChannel(&other));
         }, nullptr},
        {"setDstSampleRate 0, -1, NaN, DBL_MAX", [](Rig& r) {
             r.v.setDstSampleRate(-1, 0.0);
             r.v.setDstSampleRate(0, -1.0);
             r.v.setDstSampleRate(1, kNaN);
             r.v.setDstSampleRate(INT_MAX, DBL_MAX);
             EXPECT_EQ(r.v.dstSampleRate(INT_MAX), 0.0);
             EXPECT_EQ(r.v.dstSampleRate(INT_MIN), 0.0);
             // Receiver 1 was last given NaN, so that is the output rate this channel meets when
             // it is attached.
             DspChannel other;
             r.v.addChannel(&other, 1);
             EXPECT_TRUE(r.v.removeChannel(&other));
         }, nullptr},
        {"setTxSampleRate NaN then a new transmitter", [](Rig& r) {
             r.v.setTxSampleRate(kNaN);
             // Going to 3 creates a transmitter while the bad rate is in place; going back to 2
             // restores the count that runTable expects.
             r.v.setTransmitters(3);
             r.v.setTransmitters(2);
         }, nullptr},
        {"setTxSampleRate 1e300 then a new transmitter", [](Rig& r) {
             r.v.setTxSampleRate(1e300);
             r.v.setTransmitters(3);
             r.v.setTransmitters(2);
         }, nullptr},
        {"setTxSampleRate -inf then a channel", [](Rig& r) {
             r.v.setTxSampleRate(-kInf);
             DspChannel other;
             r.v.addChannel(&other, 1);
             EXPECT_TRUE(r.v.removeChannel(&other));
         }, nullptr},
        {"setSpectrumSize 0", [](Rig& r) { r.v.setSpectrumSize(0); }, " Incorrect input parameters"},
        {"setSpectrumSize -1", [](Rig& r) { r.v.setSpectrumSize(-1); }, " Incorrect input parameters"},
        {"setSpectrumSize INT_MIN", [](Rig& r) { r.v.setSpectrumSize(INT_MIN); }, " Incorrect input parameters"},
        {"setSpectrumSize INT_MAX", [](Rig& r) {
             r.v.setSpectrumSize(INT_MAX);
             // A size above the limit is cut to the maximum rather than refused, hence no message.
             // 1024 is set again because the spectrum rows below depend on it.
             EXPECT_EQ(r.v.spectrumSize(), DspSpectrum::maxSize);
             r.v.setSpectrumSize(1024);
         }, nullptr},
        {"setCwPitch NaN and infinities", [](Rig& r) {
             for (double hz : {kNaN, kInf, -kInf, -1.0, 0.0, DBL_MAX}) {
                 r.v.setCwPitch(hz);
                 // Both bounds are needed for NaN as well: any comparison with NaN is false, so a
                 // NaN pitch would fail here.
                 EXPECT_GE(r.ch.cwPitch(), 300.0);
                 EXPECT_LE(r.ch.cwPitch(), 1500.0);
             }
         }, nullptr},
        {"readSpectrumRx receiver -1", [&](Rig& r) { spectrumUntouched(r, -1, 1024); }, nullptr},
        {"readSpectrumRx receiver INT_MAX", [&](Rig& r) { spectrumUntouched(r, INT_MAX, 1024); }, nullptr},
        {"readSpectrumRx length 0", [&](Rig& r) { spectrumUntouched(r, 0, 0); }, " Incorrect input buffer length."},
        {"readSpectrumRx length -1", [&](Rig& r) { spectrumUntouched(r, 0, -1); }, " Incorrect input buffer length."},
        {"readSpectrumRx length INT_MIN", [&](Rig& r) { spectrumUntouched(r, 1, INT_MIN); }, " Incorrect input buffer length."},
        {"readSpectrumRx length beyond the spectrum", [&](Rig& r) { spectrumUntouched(r, 0, 1025); }, " Incorrect input buffer length."},
        {"readSpectrumRx null", [](Rig& r) { r.v.readSpectrumRx(0, nullptr, r.v.spectrumSize()); }, " Incorrect input buffer."},
        {"readSpectrumTx and Bs null", [](Rig& r) {
             r.v.readSpectrumTx(INT_MIN, nullptr, INT_MAX);
             r.v.readSpectrumBs(-1, nullptr, -1);
         }, nullptr},
        {"callbackRx null", [](Rig& r) { EXPECT_FALSE(r.v.callbackRx(nullptr, nullptr, 100, 0)); }, nullptr},
        {"callbackRx length 0", [](Rig& r) {
             std::vector<cd> rx = samples(1);
             // An empty block with a valid pointer and index is accepted as a success, unlike a
             // null pointer or a negative length.
             EXPECT_TRUE(r.v.callbackRx(rx.data(), nullptr, 0, 0));
         }, nullptr},
        {"callbackRx length -1", [&](Rig& r) { rxUntouched(r, -1, 0); }, "Skip"},
        {"callbackRx length INT_MIN", [&](Rig& r) { rxUntouched(r, INT_MIN, 1); }, "Skip"},
        {"callbackRx length INT_MAX", [&](Rig& r) { rxUntouched(r, INT_MAX, 0); }, "Skip"},
        {"callbackRx length beyond the input buffer", [](Rig& r) {
             // One sample more than 2097152, all backed by real memory, so only the length can be
             // the reason for the refusal.
             std::vector<cd> rx = samples(2097153);
             EXPECT_FALSE(r.v.callbackRx(rx.data(), nullptr, int(rx.size()), 0));
         }, "Skip"},
        {"callbackRx index -1", [&](Rig& r) { rxUntouched(r, 8, -1); }, nullptr},
        {"callbackRx index = count", [&](Rig& r) { rxUntouched(r, 8, 2); }, nullptr},
        {"callbackRx index INT_MIN", [&](Rig& r) { rxUntouched(r, 8, INT_MIN); }, nullptr},
        {"callbackRx index INT_MAX", [&](Rig& r) { rxUntouched(r, 8, INT_MAX); }, nullptr},
        {"callbackRx NaN and infinite samples", [](Rig& r) {
             std::vector<cd> rx = samples(4000, cd(kNaN, kInf));
             rx[7] = cd(-kInf, 0.0);
             // The block is accepted here and its samples are replaced later, on the engine
             // thread. They carry no sequence numbers, and next does not move.
             EXPECT_TRUE(r.v.callbackRx(rx.data(), nullptr, int(rx.size()), 0));
             // Zeros reach the channel: its audio stays in range. The engine thread reports.
             for (int i = 0; i < 100; ++i) {
                 // The 100 rounds of at least 1 ms also give the engine thread time to log its
                 // message before runTable looks for it.
                 r.ch.process();
                 r.sink.drain();
                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
             }
         }, "Non-finite input samples replaced by zero:", true},
        {"callbackTx null", [&](Rig& r) { EXPECT_FALSE(r.v.callbackTx(nullptr, nullptr, 480, 0)); }, nullptr},
        {"callbackTx length -1", [&](Rig& r) { txRefused(r, nullptr, -1, 0); }, nullptr},
        {"callbackTx length INT_MIN", [&](Rig& r) { txRefused(r, nullptr, INT_MIN, 1); }, nullptr},
        {"callbackTx index -1", [&](Rig& r) { txRefused(r, nullptr, 16, -1); }, nullptr},
        {"callbackTx index INT_MAX", [&](Rig& r) { txRefused(r, nullptr, 16, INT_MAX); }, nullptr},
        {"callbackTx length 0", [](Rig& r) {
             std::vector<cd> tx = samples(1);
             EXPECT_TRUE(r.v.callbackTx(nullptr, tx.data(), 0, 0));
             EXPECT_EQ(tx[0].re, 0.25);
         }, nullptr},
        {"callbackTx length beyond the transmit buffer", [](Rig& r) {
             std::vector<cd> tx = samples(300000);
             EXPECT_TRUE(r.v.callbackTx(nullptr, tx.data(), int(tx.size()), 1));
             for (const cd& s : tx)
                 ASSERT_TRUE(audible(s));
         }, nullptr},
        {"callbackBs anything", [](Rig& r) {
             EXPECT_FALSE(r.v.callbackBs(nullptr, nullptr, INT_MIN, INT_MAX));
         }, nullptr},
        {"setReceivers 0, -1, INT_MIN, INT_MAX while stopped", [](Rig& r) {
             // Stopped first, because a running engine answers with its other message. Only then
             // does the count itself get checked, and the old value of 2 must survive.
             r.v.stop();
             for (int count : {0, -1, INT_MIN, INT_MAX})
                 r.v.setReceivers(count);
             EXPECT_EQ(r.v.receivers(), 2);
             r.v.start();
         }, ") Incorrect input parameter!", true},
        {"start twice, then stop and start", [](Rig& r) {
             // Repeated starts and stops must do no harm. The row ends with the engine running, as
             // runTable requires.
             r.v.start();
             r.v.start();
             r.v.stop();
             r.v.stop();
             EXPECT_FALSE(r.v.isRunning());
             std::vector<cd> rx = samples(8);
             EXPECT_FALSE(r.v.callbackRx(rx.data(), nullptr, 8, 0));
             r.v.readSpectrumRx(0, nullptr, 0); // stopped: nothing, no message
             r.v.start();
         }, nullptr, true},
    };
    runTable(rows);
}

TEST(BadInput, EveryChannelOperation)
{
    // Audio through the channel with a bad setting in place: a few blocks of IQ, finite and in
    // range out (the sink checks), and a transmit block.
    const auto run = [](Rig& r) {
        // 8000 samples are two 4000-sample blocks' worth in a single push. Their audio is judged
        // by the sink, whose outOfRange count runTable checks after the row.
        r.feed(8000);
        EXPECT_TRUE(r.transmits());
    };
    // Besides zero, negative and non-finite values, the list has DBL_MIN, 0.05, 0.1 and 1e300,
    // which pass a plain test for finite and positive and so reach further into the code.
    const std::vector<double> bad = {0.0, -1.0, kNaN, kInf, -kInf, DBL_MAX, -DBL_MAX, DBL_MIN,
                                     1e300, 0.05, 0.1};
    // The modes used below run from 0 to 9, so -1 and 10 are the nearest values outside that
    // range.
    const std::vector<int> badInts = {-1, 10, INT_MIN, INT_MAX};
    // Builds a row's call that tries each bad value in turn with a run after it. Nothing is
    // restored between values, so each one is applied on top of the one before.
    const auto each = [&](std::function<void(Rig&, double)> set) {
        // Captures by value because set is a parameter that ends when this helper returns, while
        // the returned function lives on in the table.
        return [=](Rig& r) {
            for (double x : bad) {
                set(r, x);
                run(r);
            }
        };
    };
    const auto eachInt = [&](std::function<void(Rig&, int)> set) {
        return [=](Rig& r) {
            for (int x : badInts) {
                set(r, x);
                run(r);
            }
        };
    };
    const std::vector<Row> rows = {
        {"start with a null sink", [](Rig& r) {
             r.ch.stop();
             // A null sink must leave the channel running and able to process. The real sink is
             // put back before the row ends, since streams() waits for what it sees.
             r.ch.start(nullptr);
             EXPECT_TRUE(r.ch.isRunning());
             r.ch.process(); // drains nothing
             r.ch.stop();
             r.ch.start(&r.sink);
         }, nullptr, true},
        {"stop and process", [](Rig& r) {
             r.ch.stop();
             // Processing a stopped channel must be harmless; samples missed meanwhile are the gap
             // that the row's flag allows.
             r.ch.process();
             r.ch.start(&r.sink);
         }, nullptr, true},
        {"setSrcSampleRate bad values", each([](Rig& r, double x) { r.ch.setSrcSampleRate(x); }),
         "Sample rates not supported"},
        {"setDstSampleRate bad values", each([](Rig& r, double x) { r.ch.setDstSampleRate(x); }),
         "Sample rates not supported"},
        {"setTxSampleRate bad values", each([](Rig& r, double x) { r.ch.setTxSampleRate(x); }), nullptr},
        {"setMode bad values", eachInt([](Rig& r, int x) { r.ch.setMode(x); }), nullptr},
        {"setAgcLevel bad values", each([](Rig& r, double x) { r.ch.setAgcLevel(x); }), nullptr},
        {"setAgcMaxGain bad values", each([](Rig& r, double x) { r.ch.setAgcMaxGain(x); }), nullptr},
        {"setAgcMode bad values", eachInt([](Rig& r, int x) { r.ch.setAgcMode(x); }), nullptr},
        {"setAgcEnabled off with bad gains", [&](Rig& r) {
             r.ch.setAgcEnabled(false);
             for (double x : bad) {
                 r.ch.setAgcMaxGain(x);
                 run(r);
             }
         }, nullptr},
        {"setAutoNotch on, bad input", [&](Rig& r) {
             r.ch.setMode(0);
             r.ch.setAutoNotch(true);
             run(r);
             // Switched off by hand, as sane() restores the mode but does not touch the notch.
             r.ch.setAutoNotch(false);
         }, nullptr},
        {"setVolume bad values", each([](Rig& r, double x) { r.ch.setVolume(x); }), nullptr},
        {"setFrequency bad values", each([](Rig& r, double x) { r.ch.setFrequency(x); }), nullptr},
        {"setFilter bad values", each([](Rig& r, double x) { r.ch.setFilter(x, -x); }), nullptr},
        {"setFilter low above high, both NaN", [&](Rig& r) {
             // Three kinds of unusable passband: edges in the wrong order, both edges NaN, and one
             // without limits. Each is run before the next replaces it.
             r.ch.setFilter(3000.0, -3000.0);
             run(r);
             r.ch.setFilter(kNaN, kNaN);
             run(r);
             r.ch.setFilter(-kInf, kInf);
             run(r);
         }, nullptr},
        {"setCwPitch bad values", each([](Rig& r, double x) {
             r.ch.setCwPitch(x);
             EXPECT_GE(r.ch.cwPitch(), 300.0);
             EXPECT_LE(r.ch.cwPitch(), 1500.0);
         }), nullptr},
        {"setTxLatency 0 and 65535", [&](Rig& r) {
             r.ch.setTxLatency(0);
             run(r);
             r.ch.setTxLatency(65535);
             run(r);
         }, nullptr},
        {"every mode with bad rates", [&](Rig& r) {
             // Ten modes, four rates and two sides make 80 runs. The source rate is put back
             // before the output rate is spoiled, so just one side is bad at a time.
             for (int mode = 0; mode < 10; ++mode) {
                 r.ch.setMode(mode);
                 for (double x : {0.0, kNaN, 1e300, 0.1}) {
                     r.ch.setSrcSampleRate(x);
                     run(r);
                     r.ch.setSrcSampleRate(kIn);
                     r.ch.setDstSampleRate(x);
                     run(r);
                     r.ch.setDstSampleRate(kOut);
                 }
             }
         }, nullptr},
        {"transmit null", [](Rig& r) { r.ch.transmit(nullptr, 480); }, "Incorrect input parameters!"},
        {"transmit count 0", [](Rig& r) {
             // The pointer is valid, so the count alone must cause the refusal.
             std::vector<cd> a = samples(4);
             r.ch.transmit(a.data(), 0);
         }, "Incorrect input parameters!"},
        {"transmit count -1 and INT_MIN", [](Rig& r) {
             // Both calls must return without reading the buffer; the row's message check is met
             // by one logged line or more.
             std::vector<cd> a = samples(4);
             r.ch.transmit(a.data(), -1);
             r.ch.transmit(a.data(), INT_MIN);
         }, "Incorrect input parameters!"},
        {"transmit beyond the work block", [](Rig& r) {
             // No message is expected: an oversized block is legal input, and the checks after the
             // row show that the channel still works.
             std::vector<cd> a = samples(100000, cd(0.5, 0.0));
             r.ch.transmit(a.data(), int(a.size()));
         }, nullptr},
        {"transmit NaN, infinite and huge audio in every mode", [](Rig& r) {
             std::vector<cd> a = samples(2000, cd(kNaN, kInf));
             a[1] = cd(DBL_MAX, -DBL_MAX);
             a[2] = cd(-kInf, kNaN);
             // Covers one invalid mode at each end. Twelve modes of 2000 samples offer 24000 in
             // all, more than the 20000 pulled below.
             for (int mode = -1; mode <= 10; ++mode) {
                 r.ch.setMode(mode);
                 r.ch.transmit(a.data(), int(a.size()));
             }
             std::vector<cd> tx(20000);
             EXPECT_TRUE(r.v.callbackTx(nullptr, tx.data(), int(tx.size()), 0));
             for (const cd& s : tx)
                 ASSERT_TRUE(audible(s));
         }, nullptr},
        {"transmit without a transmit buffer", [](Rig& r) {
             // With no buffer to write to, transmit(), resetTx() and setTxLatency() must each
             // return quietly, and none of them may create a buffer.
             r.ch.setTxBuffer(nullptr);
             std::vector<cd> a = samples(480);
             r.ch.transmit(a.data(), 480);
             r.ch.resetTx();
             r.ch.setTxLatency(100);
             EXPECT_EQ(r.ch.txBuffer(), nullptr);
         }, nullptr},
        {"resetTx while transmitting", [](Rig& r) {
             std::vector<cd> a = samples(480, cd(0.3, 0.0));
             // Alternates writes and resets, so each reset meets a channel that has just been
             // given audio.
             for (int i = 0; i < 10; ++i) {
                 r.ch.transmit(a.data(), 480);
                 r.ch.resetTx();
             }
         }, nullptr},
        {"input ring: write beyond its capacity, null, reset", [](Rig& r) {
             // One sample over the capacity must be refused as a whole. As no unnumbered sample
             // gets into the ring, the row is not marked as interrupting the stream.
             std::vector<cd> a = samples(DspChannel::InputCapacity + 1);
             EXPECT_FALSE(r.ch.inputBuffer()->write(a.data(), uint(a.size())));
             EXPECT_FALSE(r.ch.inputBuffer()->write(nullptr, 10));
             EXPECT_FALSE(r.ch.inputBuffer()->read(nullptr, 1));
         }, nullptr},
        {"IQ tap: read beyond its capacity and negative counts", [](Rig& r) {
             // These reads go round TapSink::drain(), so numbered samples they take would be
             // missing from its count; the row is therefore allowed a gap. uint(-1) is 4294967295,
             // far beyond the buffer, and must be refused before anything is written.
             std::vector<cd> a = samples(DspChannel::TapCapacity * 2);
             r.ch.iqBuffer()->read(a.data(), uint(a.size())); // zeros: fewer queued
             r.ch.iqBuffer()->read(a.data(), uint(-1));       // refused with a warning
             r.ch.iqBuffer()->read(nullptr, 10);
         }, " Incorrect input parameters", true},
    };
    runTable(rows);
}
