// The channel's construction and control: construction values, ownership, the setters' common
// pattern and tables, the anti-alias designs, the AM cutoff, the AGC modes, start and stop.
#include "channelprobe.h"
#include "channeltest.h"
#include "engine/dspchannel.h"
#include "ringprobe.h"
#include "support/hostdoubles.h"
#include "support/messagelog.h"
#include "support/signals.h"
#include "support/streaming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using channeltest::cd;
using channeltest::makeChannel;
using channeltest::push;
using namespace teststream;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(DspChannelConstruction, ReportsTheConstructionValues)
{
    DspChannel c;
    EXPECT_FALSE(c.isRunning());
    EXPECT_EQ(c.mode(), 0);
    EXPECT_EQ(c.agcMode(), 1);
    EXPECT_TRUE(c.isAgcEnabled());
    EXPECT_FALSE(c.autoNotch());
    EXPECT_EQ(c.txBuffer(), nullptr);
    const struct {
        const char* name;
        double value;
        double expected;
    } values[] = {
        {"srcSampleRate", c.srcSampleRate(), 1.0},
        {"dstSampleRate", c.dstSampleRate(), 48000.0},
        {"txSampleRate", c.txSampleRate(), 48000.0},
        {"agcLevel", c.agcLevel(), -40.0},
        {"agcMaxGain", c.agcMaxGain(), 120.0},
        {"filterLow", c.filterLow(), -5000.0},
        {"filterHigh", c.filterHigh(), 5000.0},
        {"volume", c.volume(), 0.0},
        {"frequency", c.frequency(), 0.0},
        {"cwPitch", c.cwPitch(), 700.0},
    };
    // The values are compared exactly, without tolerance, because nothing has been computed from
    // them yet. The name tells which row failed.
    for (const auto& v : values)
        EXPECT_EQ(v.value, v.expected) << v.name;

    EXPECT_EQ(c.inputBuffer()->available(), 0u);
    EXPECT_EQ(c.inputBuffer()->freeSpace(), 2097152u);
    std::shared_ptr<SmartBufferEvent> tap = c.iqBuffer();
    ASSERT_TRUE(tap);
    EXPECT_EQ(RingProbe::capacity(*tap), 16384u);
    EXPECT_EQ(RingProbe::threshold(*tap), 0u);
}

TEST(DspChannelConstruction, ConfiguresItsBlocks)
{
    DspChannel c;
    ReceiveChain& rx = DspChannelProbe::rx(c);
    TransmitPath& tx = DspChannelProbe::tx(c);

    EXPECT_EQ(FirBand::tapsOf(rx.channelFilter), 1400u);
    EXPECT_EQ(FirBand::windowOf(rx.channelFilter), 9);
    // The filters keep their edges as fractions of the sampling rate, so 5000 Hz at 48000 Hz is
    // about 0.104.
    EXPECT_DOUBLE_EQ(FirBand::lowOf(rx.channelFilter), -5000.0 / 48000.0);
    EXPECT_DOUBLE_EQ(FirBand::highOf(rx.channelFilter), 5000.0 / 48000.0);
    // B = ((1 - 1000) / 2) / 48000 is negative: the edges come out swapped until a rate setter.
    const double b = ((1.0 - 1000.0) / 2.0) / 48000.0;
    EXPECT_EQ(FirBand::tapsOf(rx.antiAliasFilter), 255u);
    EXPECT_EQ(FirBand::windowOf(rx.antiAliasFilter), 9);
    // b is about -0.0104 here, so the low edge is +0.0104 and the high edge -0.0104.
    EXPECT_DOUBLE_EQ(FirBand::lowOf(rx.antiAliasFilter), -b);
    EXPECT_DOUBLE_EQ(FirBand::highOf(rx.antiAliasFilter), b);

    LookaheadAgc64fProbe agc{rx.agc};
    EXPECT_TRUE(agc.enabled());
    EXPECT_DOUBLE_EQ(agc.sampleRate(), 48000.0);
    EXPECT_DOUBLE_EQ(agc.decayMs(), 800.0);
    EXPECT_EQ(agc.hangMs(), 800u);
    EXPECT_DOUBLE_EQ(agc.attackMs(), 2.0);
    EXPECT_DOUBLE_EQ(agc.minGainDb(), -40.0);
    EXPECT_DOUBLE_EQ(agc.maxGainDb(), 120.0);
    EXPECT_DOUBLE_EQ(agc.manualGainDb(), 120.0);
    EXPECT_EQ(rx.volumeGain, 1.0);
    // Gain and target are both 1 at construction. A start sets the running gain to 0 but leaves
    // the target, which is what produces the fade-in.
    EXPECT_EQ(rx.volumeTarget, 1.0);
    EXPECT_EQ(rx.work.size(), 16384u);
    EXPECT_EQ(rx.output.size(), 16384u);

    EXPECT_EQ(tx.txWork.size(), 16384u);
    // The edges are again fractions of 48000 Hz: 2700 Hz is 0.05625 and 50 Hz about 0.00104. LSB
    // and USB mirror each other and leave out the 50 Hz next to the carrier, while DSB and AM run
    // straight through it.
    const struct {
        const char* name;
        const FastFir64f& fir;
        double low, high;
    } bands[] = {
        {"lsb", tx.txFilterLsb, -2700.0 / 48000.0, -50.0 / 48000.0},
        {"usb", tx.txFilterUsb, 50.0 / 48000.0, 2700.0 / 48000.0},
        {"dsb", tx.txFilterDsb, -2700.0 / 48000.0, 2700.0 / 48000.0},
        {"am", tx.txFilterAm, -2700.0 / 48000.0, 2700.0 / 48000.0},
    };
    for (const auto& band : bands) {
        EXPECT_EQ(FirBand::tapsOf(band.fir), 500u) << band.name;
        EXPECT_DOUBLE_EQ(FirBand::lowOf(band.fir), band.low) << band.name;
        EXPECT_DOUBLE_EQ(FirBand::highOf(band.fir), band.high) << band.name;
    }
}

TEST(DspChannelConstruction, TakesNoQtParentAndLeavesTheTapToTheHost)
{
    DspChannel plain;
    EXPECT_STREQ(plain.metaObject()->className(), "DspChannel");
    // The counts include what is inherited, so equal numbers mean that the class adds no signals,
    // slots or properties of its own to the interface.
    EXPECT_EQ(plain.metaObject()->methodCount(), DspChannelAbstract::staticMetaObject.methodCount());
    EXPECT_EQ(plain.metaObject()->propertyCount(), DspChannelAbstract::staticMetaObject.propertyCount());

    auto parent = std::make_unique<QObject>();
    DspChannel* c = new DspChannel(parent.get());
    EXPECT_EQ(c->parent(), nullptr);
    // Deleting a QObject deletes its children. Had the constructor passed the parent on, c would
    // be gone here, and both the next line and the later delete would touch freed memory.
    parent.reset();
    EXPECT_EQ(c->mode(), 0); // still alive

    std::shared_ptr<SmartBufferEvent> tap = c->iqBuffer();
    EXPECT_EQ(tap.use_count(), 2);
    // Deleting through the interface must still run the channel's own destructor. The use count
    // falling from 2 to 1 shows that the channel gave up its share of the tap.
    delete static_cast<DspChannelAbstract*>(c);
    EXPECT_EQ(tap.use_count(), 1);
    const std::vector<cd> in = testsig::tone(100, 1000.0, 48000.0);
    // The local pointer is now the sole owner, and the ring must still take and return samples
    // with the channel gone.
    tap->write(in.data(), 100);
    std::vector<cd> out(100);
    tap->read(out.data(), 100);
    expectSameStream(out, in);
}

// A running USB stream at 192 kHz fed in two halves; between them, channel `a` receives every
// setter with its stored value (doubles fuzzily equal). Both channels must deliver the same
// audio to the bit: no block was reset or re-designed.
TEST(DspChannelSetters, EqualValuesChangeNothing)
{
    RecordingSink sinkA, sinkB, other;
    auto a = makeChannel(192000.0, 48000.0, 4);
    auto b = makeChannel(192000.0, 48000.0, 4);
    for (DspChannel* c : {a.get(), b.get()}) {
        // The two channels get identical settings and differ in their sink alone, so a difference
        // in the audio can come only from the setter calls made later on a.
        c->setFrequency(12000.0);
        c->setFilter(100.0, 2900.0);
        c->setVolume(-3.0);
        c->start(c == a.get() ? &sinkA : &sinkB);
    }
    // The tone lies 1000 Hz above the tuned 12000 Hz and so inside the filter from 100 to 2900 Hz.
    // The noise shares a fixed seed, which keeps the signal the same from run to run.
    std::vector<cd> signal = testsig::tone(60000, 13000.0, 192000.0, 0.01);
    addInto(signal, testsig::noise(60000, 0.001, 7));
    const std::vector<cd> first(signal.begin(), signal.begin() + 30000);
    const std::vector<cd> second(signal.begin() + 30000, signal.end());
    channeltest::pushAndProcess(*a, first);
    channeltest::pushAndProcess(*b, first);

    // A relative difference of 1e-13 lies below the 1e-12 at which qFuzzyCompare tells doubles
    // apart, yet it gives a different double: 192000 becomes about 192000.00000002. The exact
    // checks below can therefore see that the old value was kept.
    const double near = 1.0 + 1e-13;
    a->setSrcSampleRate(192000.0 * near);
    a->setDstSampleRate(48000.0 * near);
    a->setMode(4);
    a->setFilter(100.0 * near, 2900.0);
    a->setFrequency(12000.0 * near);
    a->setAgcEnabled(true);
    a->setAgcMode(1);
    a->setAgcLevel(-40.0 * near);
    a->setAgcMaxGain(120.0);
    a->setAutoNotch(false);
    a->setVolume(-3.0 * near);
    a->setCwPitch(700.0 * near);
    // The channel is already running, so this start must neither swap the sink nor empty the ring
    // and restart the fade. Either would show in the comparison.
    a->start(&other);
    EXPECT_EQ(a->srcSampleRate(), 192000.0);
    EXPECT_EQ(a->frequency(), 12000.0);

    channeltest::pushAndProcess(*a, second);
    channeltest::pushAndProcess(*b, second);
    EXPECT_TRUE(other.counts().empty());
    // Two empty streams would compare equal, so the test first makes sure that audio came out.
    ASSERT_FALSE(sinkB.samples().empty());
    expectSameStream(sinkA.samples(), sinkB.samples());
    EXPECT_EQ(sinkA.levels(), sinkB.levels());
}

TEST(DspChannelSetters, AgcLevelAndMaxGainStoreWhatIsPassed)
{
    // The getters return what was passed, while the AGC block limits its own copy. A level of -70
    // is raised to -60, and 130 is held 1 dB below the maximum of 120, at 119. In the last row the
    // minimum is already -20 when -50 arrives, so the maximum is lifted to -19.
    const struct {
        double level, maxGain;     // passed, in this order
        double minGainDb, maxGainDb; // what the AGC block keeps
    } cases[] = {
        {-70.0, 120.0, -60.0, 120.0},
        {130.0, 120.0, 119.0, 120.0},
        {-20.0, 30.0, -20.0, 30.0},
        {-20.0, -50.0, -20.0, -19.0},
    };
    for (const auto& k : cases) {
        DspChannel c;
        c.setAgcLevel(k.level);
        c.setAgcMaxGain(k.maxGain);
        EXPECT_EQ(c.agcLevel(), k.level);
        EXPECT_EQ(c.agcMaxGain(), k.maxGain);
        LookaheadAgc64fProbe agc{DspChannelProbe::rx(c).agc};
        EXPECT_DOUBLE_EQ(agc.minGainDb(), k.minGainDb) << k.level << " " << k.maxGain;
        EXPECT_DOUBLE_EQ(agc.maxGainDb(), k.maxGainDb) << k.level << " " << k.maxGain;
    }
}

TEST(DspChannelSetters, CwPitchIsClampedAndMovesTheCwMixer)
{
    // The pitch is held between 300 and 1500 Hz. NaN ends at the lower limit, and an infinity ends
    // at the limit on its side.
    const struct {
        double hz, stored;
    } cases[] = {{200.0, 300.0}, {2000.0, 1500.0}, {1000.0, 1000.0}, {kNaN, 300.0},
                 {kInf, 1500.0}, {-kInf, 300.0}};
    for (const auto& k : cases) {
        DspChannel c;
        c.setCwPitch(k.hz);
        EXPECT_EQ(c.cwPitch(), k.stored) << k.hz;
    }

    // The stored 1500 differs from a second 2000, so the setter runs again and stores 1500.
    DspChannel c;
    c.setCwPitch(2000.0);
    c.setCwPitch(2000.0);
    EXPECT_EQ(c.cwPitch(), 1500.0);

    // The mixer shifts up by the pitch: a carrier at 0 Hz comes out at +1000 Hz.
    c.setCwPitch(1000.0);
    // 4800 samples at 48000 Hz last 0.1 s, exactly 100 cycles of 1000 Hz, so the amplitude is
    // measured over whole cycles.
    std::vector<cd> dc(4800, cd(1.0, 0.0));
    DspChannelProbe::rx(c).cwMixer.process(dc.data(), int(dc.size()));
    EXPECT_NEAR(componentAmplitude(dc, 0, 4800, 1000.0, 48000.0, true), 1.0, 1e-9);
    const std::vector<cd> up = testsig::tone(4800, 1000.0, 48000.0);
    // The amplitude alone would not show the phase. Comparing sample by sample also proves that
    // the mixer starts at phase 0 and turns in the positive direction.
    for (size_t i = 0; i < dc.size(); ++i) {
        EXPECT_NEAR(dc[i].re, up[i].re, 1e-9);
        EXPECT_NEAR(dc[i].im, up[i].im, 1e-9);
    }
}

TEST(DspChannelSetters, VolumeSetsTheTargetGain)
{
    // The gain is 10^(volume / 30), so 30 is a factor of 10 and -59.8 gives about 0.01015. At
    // -59.9 and below the target is a true 0. 9000 still gives a finite 1e300, but 1e300 would
    // overflow, and it ends at 0 like NaN and the infinities.
    const struct {
        double volume, target;
    } cases[] = {
        {0.0, 1.0},          {-30.0, 0.1},     {30.0, 10.0},       {-59.9, 0.0},
        {-59.8, 0.0101547},  {-100.0, 0.0},    {kNaN, 0.0},        {-kInf, 0.0},
        {kInf, 0.0},         {1e300, 0.0},     {9000.0, 1e300},
    };
    for (const auto& k : cases) {
        DspChannel c;
        c.setVolume(1.0); // away from the stored 0, so every case passes the comparison
        c.setVolume(k.volume);
        const double target = DspChannelProbe::rx(c).volumeTarget;
        EXPECT_TRUE(std::isfinite(target)) << k.volume;
        // The tolerance is relative to the expected gain. For an expected 0 it is 0 as well, so
        // those rows demand exact silence.
        EXPECT_NEAR(target, k.target, k.target * 1e-6) << k.volume;
        // NaN is not equal to itself, so the stored value cannot be checked with an equality in
        // that row.
        if (!std::isnan(k.volume)) {
            EXPECT_EQ(c.volume(), k.volume);
        }
    }
}

// After an infinite volume the channel is silent; a valid volume afterwards is heard at once.
TEST(DspChannelSetters, AVolumeAfterAnInfiniteOneIsHeardAtOnce)
{
    RecordingSink sink;
    auto c = makeChannel(48000.0, 48000.0, 4);
    c->setAgcEnabled(false);
    c->setAgcMaxGain(0.0);
    c->start(&sink);
    const std::vector<cd> in = testsig::tone(4800, 1000.0, 48000.0, 0.1);
    c->setVolume(kInf);
    channeltest::pushAndProcess(*c, in);
    EXPECT_EQ(maxComponent(sink.samples()), 0.0);
    c->setVolume(0.0);
    // The silent block is dropped, so the maximum below comes from the audio after the valid
    // volume alone.
    sink.clear();
    channeltest::pushAndProcess(*c, in);
    // This looks at the running gain, not the target: it must not have picked up an infinity or
    // NaN on the way, because it has to move from there to the new target.
    EXPECT_TRUE(std::isfinite(DspChannelProbe::rx(*c).volumeGain));
    EXPECT_GT(maxComponent(sink.samples()), 0.01);
}

TEST(DspChannelSetters, RateSettersDesignTheAntiAliasBandDifferently)
{
    DspChannel c;
    const FastFir64f& aa = DspChannelProbe::rx(c).antiAliasFilter;
    c.setSrcSampleRate(192000.0);
    // The source setter uses half the destination rate as it is: 24000 / 192000 = 0.125. The
    // destination setter first takes 1000 Hz off the rate, which for 44100 gives 21550 / 192000,
    // about 0.1122.
    EXPECT_NEAR(FirBand::lowOf(aa), -0.125, 1e-12);
    EXPECT_NEAR(FirBand::highOf(aa), 0.125, 1e-12);
    c.setDstSampleRate(44100.0);
    const double b = ((44100.0 - 1000.0) / 2.0) / 192000.0;
    EXPECT_NEAR(b, 0.11224, 1e-5);
    EXPECT_NEAR(FirBand::lowOf(aa), -b, 1e-12);
    EXPECT_NEAR(FirBand::highOf(aa), b, 1e-12);

    // The destination rate re-configures the channel filter, the AGC and the CW mixer too.
    EXPECT_DOUBLE_EQ(FirBand::highOf(DspChannelProbe::rx(c).channelFilter), 5000.0 / 44100.0);
    EXPECT_DOUBLE_EQ(LookaheadAgc64fProbe{DspChannelProbe::rx(c).agc}.sampleRate(), 44100.0);
}

// Runs the AM demodulator of the channel on a carrier modulated at 4 kHz: passes with a cutoff
// of 5000 Hz, removed with one of 3000 Hz. Returns the 4 kHz amplitude of the output.
double amTone(DspChannel& c)
{
    std::vector<cd> x = testsig::amSignal(9600, 48000.0, 0.0, 4000.0, 0.5);
    // The helper runs more than once on the same channel, so what the previous run left in the
    // demodulator is cleared first.
    DspChannelProbe::rx(c).demodAm.reset();
    DspChannelProbe::rx(c).demodAm.process(x.data(), int(x.size()));
    // The first 2400 samples are left out so that the filters can settle. The remaining 7200 hold
    // 600 whole cycles of 4 kHz, at 12 samples each.
    return componentAmplitude(x, 2400, 9600, 4000.0, 48000.0, true);
}

TEST(DspChannelSetters, FilterSetsTheAmCutoffOnlyInAm)
{
    DspChannel am;
    const double wide = amTone(am);
    EXPECT_GT(wide, 0.2);
    // Both edges are closer to the carrier than 4000 Hz, so the modulation tone has to disappear
    // from the demodulated audio.
    am.setFilter(-3000.0, 2500.0);
    EXPECT_DOUBLE_EQ(FirBand::lowOf(DspChannelProbe::rx(am).channelFilter), -3000.0 / 48000.0);
    EXPECT_LT(amTone(am), wide * 0.01);

    DspChannel lsb;
    lsb.setMode(3);
    lsb.setFilter(-3000.0, 2500.0);
    EXPECT_DOUBLE_EQ(FirBand::highOf(DspChannelProbe::rx(lsb).channelFilter), 2500.0 / 48000.0);
    // Coming back to mode 0 does not hand the stored edges to the AM demodulator. The tone is as
    // strong as with the constructed cutoff, although the channel filter did take the new edges in
    // mode 3.
    lsb.setMode(0);
    EXPECT_NEAR(amTone(lsb), wide, wide * 1e-9);
}

TEST(DspChannelSetters, AgcModeTable)
{
    // t is both the decay and the hang time in ms. It halves from mode to mode, from 800 down to
    // 100. Modes outside 1 to 4 are stored as given and switch the AGC off, leaving the times at
    // their constructed 800.
    const struct {
        int mode;
        bool on;
        double t;
    } cases[] = {{1, true, 800}, {2, true, 400}, {3, true, 200}, {4, true, 100},
                 {0, false, 800}, {5, false, 800}, {-1, false, 800}};
    for (const auto& k : cases) {
        DspChannel c;
        c.setAgcMode(k.mode);
        EXPECT_EQ(c.agcMode(), k.mode);
        EXPECT_EQ(c.isAgcEnabled(), k.on) << k.mode;
        LookaheadAgc64fProbe agc{DspChannelProbe::rx(c).agc};
        EXPECT_EQ(agc.enabled(), k.on) << k.mode;
        EXPECT_DOUBLE_EQ(agc.decayMs(), k.t) << k.mode;
        EXPECT_EQ(agc.hangMs(), uint32_t(k.t)) << k.mode;
        EXPECT_DOUBLE_EQ(agc.attackMs(), 2.0) << k.mode;
    }

    // Off by mode, then on by the switch: the times last set, the mode unchanged.
    DspChannel c;
    c.setAgcMode(3);
    c.setAgcMode(5);
    c.setAgcEnabled(true);
    EXPECT_EQ(c.agcMode(), 5);
    EXPECT_TRUE(c.isAgcEnabled());
    LookaheadAgc64fProbe agc{DspChannelProbe::rx(c).agc};
    EXPECT_TRUE(agc.enabled());
    EXPECT_DOUBLE_EQ(agc.decayMs(), 200.0);
}

TEST(DspChannelSetters, ModeAndNotchAreStoredAsGiven)
{
    DspChannel c;
    c.setMode(9);
    EXPECT_EQ(c.mode(), 9);
    c.setAutoNotch(true);
    EXPECT_TRUE(c.autoNotch());
    c.setAutoNotch(false);
    EXPECT_FALSE(c.autoNotch());
}

// Bad rates, offsets and edges reach blocks that refuse or clamp them; valid values afterwards
// bring normal audio back.
TEST(DspChannelSetters, UnusableValuesLeaveTheChannelWorking)
{
    MessageLog log;
    RecordingSink sink;
    auto c = makeChannel(192000.0, 48000.0, 4);
    c->start(&sink);
    // Besides zero, negative and non-finite numbers, the list has a huge finite value and a tiny
    // positive one, which a plain test for finite and above zero would let through.
    const double bad[] = {0.0, -48000.0, kNaN, kInf, -kInf, 1e300, 0.05};
    const std::vector<cd> in = testsig::tone(8192, 1000.0, 192000.0, 0.1);
    for (double v : bad) {
        c->setSrcSampleRate(v);
        c->setDstSampleRate(v);
        c->setFrequency(v);
        c->setCwPitch(v);
        for (int mode : {0, 1, 4, 5, 6, 7}) {
            c->setMode(mode);
            // The edges go in both ways round. For a positive v this call has them reversed and
            // the second has them in order; for a negative v it is the opposite.
            c->setFilter(v, -v); // in AM and SAM also the demodulator's cutoff
            channeltest::pushAndProcess(*c, in);
            c->setFilter(-v, v);
            channeltest::pushAndProcess(*c, in);
        }
        // Valid rates return after each bad value, so the next one meets a working channel and the
        // last pass leaves usable rates for the final check.
        c->setSrcSampleRate(192000.0);
        c->setDstSampleRate(48000.0);
    }
    c->setFrequency(0.0);
    c->setFilter(100.0, 3000.0);
    c->setMode(4);
    // Whatever came out during the bad settings is discarded, so the checks below judge only audio
    // made with valid ones.
    sink.clear();
    channeltest::pushAndProcess(*c, testsig::tone(192000, 1000.0, 192000.0, 0.1));
    const std::vector<cd> out = sink.samples();
    // 192000 samples reduced by 4 must give exactly 48000. A resampler left with a wrong ratio or
    // lost samples would miss this count.
    ASSERT_EQ(out.size(), 48000u);
    // The frequency is taken from the second half of the output, after the filters and the gain
    // have had half a second to settle.
    EXPECT_NEAR(crossingFrequency(out, 24000, 48000, 48000.0), 1000.0, 1.0);
    EXPECT_GT(maxComponent(out, 24000), 0.1);
}

TEST(DspChannelStart, KeepsTheFirstSinkAndFadesInFromSilence)
{
    RecordingSink first, second;
    auto c = makeChannel(48000.0, 48000.0, 4);
    c->setAgcEnabled(false);
    c->setAgcMaxGain(0.0);
    c->start(&first);
    c->start(&second);
    EXPECT_TRUE(c->isRunning());
    push(*c, testsig::tone(1000, 1000.0, 48000.0, 0.1));
    c->process();
    // The 1000 samples arrive as one block at the first sink, because a start on a running channel
    // does not replace it.
    EXPECT_EQ(first.counts(), std::vector<int>({1000}));
    EXPECT_TRUE(second.counts().empty());

    // Stopped: the ring fills and process leaves it alone; a new start empties it and fades in.
    c->stop();
    EXPECT_FALSE(c->isRunning());
    push(*c, testsig::tone(500, 1000.0, 48000.0, 0.1));
    c->process();
    EXPECT_EQ(c->inputBuffer()->available(), 500u);
    c->start(&second);
    EXPECT_EQ(c->inputBuffer()->available(), 0u);
    // The running gain is back at 0 while the target stays, so the next audio fades in from
    // silence.
    EXPECT_EQ(DspChannelProbe::rx(*c).volumeGain, 0.0);
    // The start has emptied the ring, so this pass finds nothing to deliver and the new sink must
    // not be called, not even with an empty block.
    c->process();
    EXPECT_TRUE(second.counts().empty());
}

TEST(DspChannelStart, ANullSinkRunsButDrainsNothing)
{
    auto c = makeChannel(48000.0, 48000.0);
    c->start(nullptr);
    EXPECT_TRUE(c->isRunning());
    push(*c, std::vector<cd>(1000, cd(0.1, 0.0)));
    c->process();
    // Without a sink the samples stay in the ring, although the channel reports that it is
    // running.
    EXPECT_EQ(c->inputBuffer()->available(), 1000u);
}

TEST(DspChannelStart, EmptiesTheTapAndTheTransmitBuffer)
{
    SmartBufferEvent txBuffer(1024);
    auto c = makeChannel(48000.0, 48000.0);
    c->setTxBuffer(&txBuffer);
    const std::vector<cd> block(100, cd(0.5, 0.5));
    // Both buffers are filled directly while the channel is stopped. The start has to clear them,
    // or their readers would get samples from before it.
    txBuffer.write(block.data(), 100);
    c->iqBuffer()->write(block.data(), 100);
    RecordingSink sink;
    c->start(&sink);
    EXPECT_EQ(RingProbe::queued(txBuffer), 0u);
    EXPECT_EQ(RingProbe::queued(*c->iqBuffer()), 0u);
}

} // namespace
