// The engine: its interface's meta-object and operation order, configuration and its
// refusals, attaching channels, transmit buffers, the driver callbacks, the engine thread's
// road from the driver to the channels and spectra, and its lifetime.
#include "engine/host/velmorabstract.h"
#include "support/vslot.h"
#include "ringprobe.h"
#include "support/messagelog.h"
#include "velmortesting.h"

#include "blocks/noiseblanker.h"

#include <QMetaMethod>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

using namespace velmortest;

namespace {

// Deriving from QThread opens the protected run() to vslot. firstFree() is the position right
// after run()'s, the first one a class derived from QThread can add, as long as run() stays
// QThread's last virtual.
struct QThreadProbe : QThread
{
    static std::ptrdiff_t firstFree() { return vslot(&QThreadProbe::run) + 1; }
};

// Starts at methodOffset(), so inherited QThread and QObject methods stay out, and keeps
// meta-object order. Callers compare the whole vector, so an added, renamed or moved signal or
// slot fails the test.
std::vector<QByteArray> ownMethods(const QMetaObject& mo)
{
    std::vector<QByteArray> out;
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
        out.push_back(mo.method(i).methodSignature());
    return out;
}

// Threads of this process, from the kernel's count.
int threadCount()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The line reads like "Threads:", a tab and 12. substr(8) drops the label and stoi skips the
    // tab, giving 12. Without such a line the result is -1, which no real count can equal.
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return -1;
}

// User plus system time of the whole process, so a spinning engine thread shows up even while the
// calling thread sleeps.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Pushes block into receiver index, retrying while its input buffer is full.
void push(Velmor& v, std::vector<cd>& block, int index)
{
    // A failed ASSERT in a void helper returns from the helper only. The calling test goes on, and
    // the missing block then shows up in its later comparisons.
    ASSERT_TRUE(eventually([&] { return v.callbackRx(block.data(), nullptr, int(block.size()), index); }));
}

// Waits until ch holds n samples, then expects them to be exactly expected.
void expectReceived(TestChannel& ch, const std::vector<cd>& expected)
{
    // Declared outside the lambda so that the samples of successive drains add up, since a long
    // stream arrives over many polls.
    std::vector<cd> got;
    ASSERT_TRUE(eventually([&] {
        drain(ch, got);
        return got.size() >= expected.size();
    }));
    // The wait ends at "at least as many", so the exact size is checked separately: a duplicate
    // that came with the last drain fails here before any sample is compared.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].re, expected[i].re) << i;
        ASSERT_EQ(got[i].im, expected[i].im) << i;
    }
}

} // namespace

TEST(Velmor, InterfaceSignalsAndOperationOrder)
{
    const QMetaObject& mo = VelmorAbstract::staticMetaObject;
    EXPECT_STREQ(mo.className(), "VelmorAbstract");
    EXPECT_EQ(mo.superClass(), &QThread::staticMetaObject);
    EXPECT_EQ(ownMethods(mo), (std::vector<QByteArray>{
                                  "spectrumRxChanged(int)", "spectrumTxChanged(int)",
                                  "spectrumBsChanged(int)", "audioOutChanged(int,int)",
                                  "smeter(int,int,Real)"}));
    // Signals, slots and invokables all count as methods here, so the type is checked apart from
    // the signature.
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
        EXPECT_EQ(mo.method(i).methodType(), QMetaMethod::Signal);

    const QMetaObject& engine = Velmor::staticMetaObject;
    EXPECT_STREQ(engine.className(), "Velmor");
    EXPECT_EQ(engine.superClass(), &mo);
    EXPECT_EQ(ownMethods(engine), (std::vector<QByteArray>{"onReadyAudio(int)", "onSmeter(int,Real)"}));
    for (int i = engine.methodOffset(); i < engine.methodCount(); ++i) {
        EXPECT_EQ(engine.method(i).methodType(), QMetaMethod::Slot);
        EXPECT_EQ(engine.method(i).access(), QMetaMethod::Private);
    }

    using A = VelmorAbstract;
    // The array order is the contract. A virtual call goes through a table position, so inserting
    // or moving an operation in the interface would make a caller built against the earlier header
    // run the wrong function.
    const std::ptrdiff_t positions[] = {
        vslot(&A::setNoiseBlancer), vslot(&A::setReceivers),    vslot(&A::receivers),
        vslot(&A::setTransmitters), vslot(&A::transmitters),    vslot(&A::start),
        vslot(&A::stop),            vslot(&A::isRunning),       vslot(&A::addChannel),
        vslot(&A::removeChannel),   vslot(&A::setSrcSampleRate), vslot(&A::srcSampleRate),
        vslot(&A::setDstSampleRate), vslot(&A::dstSampleRate),  vslot(&A::setTxSampleRate),
        vslot(&A::txSampleRate),    vslot(&A::setSpectrumSize), vslot(&A::spectrumSize),
        vslot(&A::setCwPitch),      vslot(&A::readSpectrumRx),  vslot(&A::readSpectrumTx),
        vslot(&A::readSpectrumBs),  vslot(&A::callbackRx),      vslot(&A::callbackTx),
        vslot(&A::callbackBs),
    };
    // Ties the list to the loop bound below. An operation added to the list without raising 25
    // stops here instead of going unchecked.
    ASSERT_EQ(sizeof positions / sizeof positions[0], 25u);
    for (std::size_t i = 0; i < 25; ++i)
        EXPECT_EQ(positions[i], QThreadProbe::firstFree() + std::ptrdiff_t(i)) << "operation " << i + 1;
}

TEST(Velmor, NewEngineThenReceivers)
{
    // Declared before the engine so that it is destroyed after it. The other way round, the parent
    // would delete its child, here an object on the stack.
    QObject parent;
    Velmor v(&parent);
    EXPECT_EQ(v.parent(), &parent);
    EXPECT_FALSE(v.isRunning());
    EXPECT_EQ(v.receivers(), 0);
    EXPECT_EQ(v.transmitters(), 0);
    EXPECT_EQ(v.spectrumSize(), 0);
    EXPECT_EQ(v.srcSampleRate(0), 0.0);
    EXPECT_EQ(v.dstSampleRate(0), 0.0);
    EXPECT_EQ(v.txSampleRate(), 48000.0);
    // One input, one blanker and one transmit buffer exist from construction while receivers() and
    // transmitters() still report 0, so the containers' sizes must not be taken for the configured
    // counts.
    EXPECT_EQ(VelmorProbe::inputCount(v), 1);
    EXPECT_EQ(VelmorProbe::blankerCount(v), 1);
    ASSERT_EQ(VelmorProbe::txBufferCount(v), 1);
    // Two seconds at the initial 48,000 Hz is 96,000 samples, rounded up to the next power of two,
    // 131,072.
    EXPECT_EQ(RingProbe::capacity(*VelmorProbe::txBuffer(v, 0)), 131072u);
    EXPECT_FALSE(v.callbackBs(nullptr, nullptr, 16, 0));

    v.setReceivers(3);
    EXPECT_EQ(v.receivers(), 3);
    EXPECT_EQ(VelmorProbe::inputCount(v), 3);
    EXPECT_EQ(VelmorProbe::blankerCount(v), 3);
    EXPECT_EQ(v.spectrumSize(), 32768);
    for (int i = 0; i < 3; ++i) {
        // Configuring receivers gives each a source rate of 1.0 and an output rate of 48,000. The
        // host has to set the real source rate before attaching channels, because addChannel hands
        // over whatever is stored then.
        EXPECT_EQ(v.srcSampleRate(i), 1.0);
        EXPECT_EQ(v.dstSampleRate(i), 48000.0);
        // Qt refuses to move a QObject that has a parent to another thread, so receivers and
        // spectra are kept parentless and the engine has to delete them itself.
        EXPECT_EQ(VelmorProbe::receiver(v, i)->parent(), nullptr);
        EXPECT_EQ(VelmorProbe::rxSpectrum(v, i)->parent(), nullptr);
    }
    EXPECT_EQ(v.transmitters(), 0);
}

TEST(Velmor, RateSettersAndGetters)
{
    // Member pointers let one loop put both setter and getter pairs through the same index rules.
    // Each pass makes a fresh engine, so nothing carries over from the source rate to the output
    // rate.
    struct Rates {
        const char* name;
        void (Velmor::*set)(int, double);
        double (Velmor::*get)(int);
    };
    const Rates table[] = {{"src", &Velmor::setSrcSampleRate, &Velmor::srcSampleRate},
                           {"dst", &Velmor::setDstSampleRate, &Velmor::dstSampleRate}};
    for (const Rates& r : table) {
        SCOPED_TRACE(r.name);
        Velmor v;
        (v.*r.set)(0, 5.0); // no receivers yet: nothing
        EXPECT_EQ((v.*r.get)(0), 0.0);
        v.setReceivers(3);
        (v.*r.set)(-1, 192000.0);
        // For the setters, index -1 addresses all receivers at once. The getters have no such
        // form: a negative index reads 0.0, as -2 shows below.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ((v.*r.get)(i), 192000.0);
        (v.*r.set)(5, 1000.0);
        (v.*r.set)(3, 1000.0);
        // Index 3 is the first past the end of three receivers and catches an off-by-one in the
        // bound. Neither refused write may spill into a valid entry.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ((v.*r.get)(i), 192000.0);
        EXPECT_EQ((v.*r.get)(5), 0.0);
        EXPECT_EQ((v.*r.get)(3), 0.0);
        EXPECT_EQ((v.*r.get)(-2), 0.0);
        (v.*r.set)(1, -7.5); // no range check
        EXPECT_EQ((v.*r.get)(1), -7.5);
        // In the source pass entry 0 falls from 192,000 back to 1.0, and in the output pass entry
        // 1 goes from -7.5 back to 48,000. Rates must therefore be set again after each change of
        // the receiver count.
        v.setReceivers(4); // resets every entry
        EXPECT_EQ(v.srcSampleRate(0), 1.0);
        EXPECT_EQ(v.dstSampleRate(1), 48000.0);
        EXPECT_EQ(v.srcSampleRate(3), 1.0);
    }
    Velmor v;
    // The transmit rate is stored as given, negative or not. It is brought into range only where
    // buffer sizes and pre-fills are computed from it.
    v.setTxSampleRate(-3.0);
    EXPECT_EQ(v.txSampleRate(), -3.0);
}

TEST(Velmor, RefusalsAndTheirMessages)
{
    MessageLog log;
    Velmor v;
    v.setReceivers(0);
    v.setReceivers(-3);
    v.setTransmitters(0);
    v.setTransmitters(-1);
    EXPECT_EQ(v.receivers(), 0);
    EXPECT_EQ(v.transmitters(), 0);
    // The pattern starts at the closing bracket, so it matches whatever the argument was: two
    // refusals from each setter make four. The value 0 appears twice because both setters were
    // given it.
    EXPECT_EQ(log.count(QtDebugMsg, ") Incorrect input parameter!"), 4);
    EXPECT_EQ(log.count("( 0 ) Incorrect input parameter!"), 2);
    EXPECT_EQ(log.count("( -3 ) Incorrect input parameter!"), 1);
    EXPECT_EQ(log.count("setTransmitters(int)"), 2);
    EXPECT_EQ(log.count("( -1 ) Incorrect input parameter!"), 1);

    v.setNoiseBlancer(true, 1); // a new engine has one blanker
    // The number after "Max in class" is the count of blankers, not the highest index: with one
    // blanker, index 1 is already refused.
    EXPECT_EQ(log.count(QtWarningMsg, "Error receiver value: 1 Max in class: 1"), 1);
    v.setReceivers(2);
    log.clear();
    v.setNoiseBlancer(true, 5);
    v.setNoiseBlancer(true, -1);
    v.setNoiseBlancer(false, 2);
    v.setNoiseBlancer(true, 1);
    EXPECT_EQ(log.count(QtWarningMsg, "Error receiver value: 5 Max in class: 2"), 1);
    EXPECT_EQ(log.count(QtWarningMsg, "Error receiver value: -1 Max in class: 2"), 1);
    EXPECT_EQ(log.count(QtWarningMsg, "Error receiver value: 2 Max in class: 2"), 1);
    // Four calls but three messages: the valid one, for receiver 1, logs nothing.
    EXPECT_EQ(log.size(), 3);

    v.start();
    log.clear();
    v.setReceivers(3);
    // Two is already the configured count. The running check comes before any comparison with the
    // current value, so even a call that would change nothing is refused and logged.
    v.setReceivers(2);
    EXPECT_EQ(v.receivers(), 2);
    EXPECT_EQ(log.count(QtDebugMsg, "( 3 ) Can't set parameter when Velmor running!"), 1);
    EXPECT_EQ(log.count(QtDebugMsg, "( 2 ) Can't set parameter when Velmor running!"), 1);
    v.setTransmitters(2); // accepted while running
    EXPECT_EQ(v.transmitters(), 2);
    v.stop();
}

TEST(Velmor, AddChannelHandsOverRatesAndTransmitBuffer)
{
    // The channels are declared before the engine and so outlive it, because the engine's
    // destructor still reaches into attached channels to take their transmit buffers away.
    TestChannel a(64), b(64), c(64);
    Velmor v;
    v.setReceivers(2);
    v.setSrcSampleRate(0, 192000.0);
    v.setDstSampleRate(0, 24000.0);

    struct Refused {
        DspChannelAbstract* channel;
        int receiver;
    };
    // Receiver 1 has no transmit buffer before setTransmitters(2).
    for (const Refused& r : {Refused{&a, 1}, Refused{&a, -1}, Refused{&a, 2}, Refused{nullptr, 0}}) {
        v.addChannel(r.channel, r.receiver);
        // -1.0 is the test channel's starting value, so it shows that no rate was handed over. A
        // refusal is complete: for receiver 1 the rates exist, yet the missing transmit buffer
        // keeps them from being passed on.
        EXPECT_EQ(a.srcRate.load(), -1.0) << r.receiver;
        EXPECT_EQ(a.txBufferCalls.load(), 0) << r.receiver;
    }
    EXPECT_FALSE(v.removeChannel(&a));
    EXPECT_FALSE(v.removeChannel(nullptr));

    // Buffer 0 is there without any setTransmitters call, which is why a channel can be attached
    // to receiver 0 straight away.
    SmartBufferEvent* tx0 = VelmorProbe::txBuffer(v, 0);
    v.addChannel(&a, 0);
    EXPECT_EQ(a.srcRate.load(), 192000.0);
    EXPECT_EQ(a.dstRate.load(), 24000.0);
    EXPECT_EQ(a.txRate.load(), 48000.0);
    EXPECT_EQ(a.tx.load(), tx0);
    // 0.2 s at the transmit rate of 48,000 is 9,600 samples, and the upper level is twice that.
    // The receiver's output rate of 24,000 plays no part in it.
    EXPECT_EQ(RingProbe::threshold(*tx0), 9600u);
    EXPECT_EQ(RingProbe::upperLevel(*tx0), 19200u);
    v.addChannel(&b, 0); // a second channel leaves the pre-fill as it is
    EXPECT_EQ(RingProbe::threshold(*tx0), 9600u);
    EXPECT_EQ(RingProbe::upperLevel(*tx0), 19200u);
    v.setSrcSampleRate(0, 96000.0); // later changes do not reach attached channels
    EXPECT_EQ(a.srcRate.load(), 192000.0);

    v.addChannel(&a, 0); // attached once only
    std::vector<TestChannel*> calls;
    a.calls = &calls;
    b.calls = &calls;
    v.setCwPitch(800.0);
    // Each channel is called once, in the order of attachment. Had the second addChannel of the
    // same channel been accepted, it would appear twice here and the second removeChannel below
    // would succeed.
    EXPECT_EQ(calls, (std::vector<TestChannel*>{&a, &b}));
    EXPECT_TRUE(v.removeChannel(&a));
    EXPECT_FALSE(v.removeChannel(&a));
    EXPECT_EQ(a.tx.load(), tx0); // keeps its rates and buffer

    v.setTransmitters(2);
    v.addChannel(&c, 1);
    // Only receiver 0 was given a rate above, so receiver 1 still hands over its initial 1.0.
    EXPECT_EQ(c.srcRate.load(), 1.0);
    EXPECT_EQ(c.tx.load(), VelmorProbe::txBuffer(v, 1));
    EXPECT_TRUE(v.removeChannel(&c));
}

TEST(Velmor, CwPitchReachesChannelsAttachedAtThatMoment)
{
    TestChannel a(64), b(64), c(64), removed(64);
    Velmor v;
    v.setReceivers(2);
    v.setTransmitters(2);
    v.addChannel(&a, 0);
    v.addChannel(&b, 1);
    v.addChannel(&removed, 1);
    v.removeChannel(&removed);
    v.setCwPitch(800.0);
    v.addChannel(&c, 0);
    EXPECT_EQ(a.cwPitch(), 800.0);
    EXPECT_EQ(b.cwPitch(), 800.0);
    // The pitch is passed on at the call and not handed to later arrivals, so a host that attaches
    // a channel afterwards has to set the pitch again.
    EXPECT_EQ(c.cwPitch(), 0.0);
    EXPECT_EQ(removed.cwPitch(), 0.0);
}

TEST(Velmor, SpectrumSize)
{
    Velmor v;
    v.setSpectrumSize(4096); // no spectra yet: no effect
    EXPECT_EQ(v.spectrumSize(), 0);
    v.setReceivers(2);
    EXPECT_EQ(v.spectrumSize(), 32768);
    v.setTransmitters(1);
    // Reaches the spectra of all receivers, which is why the one of receiver 1 is looked at too.
    v.setSpectrumSize(4096);
    EXPECT_EQ(v.spectrumSize(), 4096);
    EXPECT_EQ(VelmorProbe::rxSpectrum(v, 1)->size(), 4096);
    v.setReceivers(3); // spectra that stay keep their size, a new one starts at the default
    // spectrumSize() reports 4,096 while the new third spectrum has 32,768 points, so the getter
    // does not speak for every receiver. After adding receivers, call setSpectrumSize again to
    // bring them level, and size read buffers with this in mind.
    EXPECT_EQ(v.spectrumSize(), 4096);
    EXPECT_EQ(VelmorProbe::rxSpectrum(v, 2)->size(), 32768);
}

TEST(Velmor, TransmitBufferCapacitiesAndPrefillFollowTheRate)
{
    // Converting a NaN, an infinity or an out-of-range double to an integer is undefined in C++,
    // so these rates test that the limits are applied before the conversion.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double rate;
        uint capacity; // of a buffer created by setTransmitters at this rate
        uint prefill;  // threshold addChannel sets on the 131,072-slot buffer 0
    };
    // Capacity is two seconds of samples rounded up to a power of two, and the pre-fill is 0.2 s
    // truncated. At 1e6 the 2,000,000 requested become 2,097,152 slots, while a pre-fill of
    // 200,000 exceeds buffer 0 and ends at 131,072.
    const Case cases[] = {
        {96000.0, 262144, 19200},  // 192,000 requested
        {48000.0, 131072, 9600},
        {1000.5, 2048, 200},       // 2001 requested, 200.1 truncated
        {0.0, 0, 0},
        {-48000.0, 0, 0},          // negatives count as 0
        {nan, 0, 0},
        {-inf, 0, 0},
        {1e6, 2097152, 131072},    // the pre-fill is clamped to the capacity by the buffer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        TestChannel ch(64);
        Velmor v;
        v.setReceivers(1);
        v.setTxSampleRate(c.rate);
        v.setTransmitters(2);
        // Buffer 0 was made in the constructor at 48,000 Hz and is not resized by a new rate. Only
        // buffer 1, created after setTxSampleRate, reflects it, so the rate has to be set before
        // setTransmitters.
        EXPECT_EQ(RingProbe::capacity(*VelmorProbe::txBuffer(v, 0)), 131072u);
        EXPECT_EQ(RingProbe::capacity(*VelmorProbe::txBuffer(v, 1)), c.capacity);
        v.addChannel(&ch, 0);
        EXPECT_EQ(RingProbe::threshold(*VelmorProbe::txBuffer(v, 0)), c.prefill);
    }
    // An infinite rate gives the largest pre-fill, clamped to the buffer.
    TestChannel ch(64);
    Velmor v;
    v.setReceivers(1);
    v.setTxSampleRate(inf);
    // Uses the buffer from construction, so this case needs no setTransmitters call at an infinite
    // rate.
    v.addChannel(&ch, 0);
    EXPECT_EQ(RingProbe::threshold(*VelmorProbe::txBuffer(v, 0)), 131072u);
}

TEST(Velmor, ShrinkingTransmittersDetachesTheirBuffers)
{
    TestChannel a(64), b(64), c(64);
    Velmor v;
    v.setReceivers(3);
    v.setTransmitters(3);
    v.addChannel(&a, 0);
    v.addChannel(&b, 1);
    v.addChannel(&c, 2);
    SmartBufferEvent* tx0 = VelmorProbe::txBuffer(v, 0);
    // Buffers 1 and 2 go away while b and c stay attached to their receivers. Their pointers must
    // be cleared as well, or the transmit below would write into freed memory.
    v.setTransmitters(1);
    EXPECT_EQ(v.transmitters(), 1);
    EXPECT_EQ(a.tx.load(), tx0);
    EXPECT_EQ(b.tx.load(), nullptr);
    EXPECT_EQ(c.tx.load(), nullptr);
    std::vector<cd> block = numbered(0, 256);
    b.transmit(block.data(), 256); // computes and discards: no buffer (clean under ASan)
    EXPECT_EQ(VelmorProbe::txBufferCount(v), 1);
}

TEST(Velmor, ReceiveCallbackRefusals)
{
    MessageLog log;
    TestChannel ch;
    Velmor v;
    v.setReceivers(2);
    v.addChannel(&ch, 0);
    std::vector<cd> block = numbered(1000, 64);
    EXPECT_FALSE(v.callbackRx(block.data(), nullptr, 64, 0)); // stopped
    v.start();
    struct Case {
        cd* rx;
        int length;
        int index;
        bool result;
        int skipLines;
    };
    // A length of 0 succeeds without looking at the pointer, so null is fine there. A bad index or
    // a null pointer with a positive length is refused silently, and a negative length is refused
    // with one log line.
    const Case cases[] = {
        {block.data(), 64, -1, false, 0}, {block.data(), 64, 2, false, 0},
        {block.data(), 0, 0, true, 0},    {nullptr, 0, 1, true, 0},
        {nullptr, 64, 0, false, 0},       {block.data(), -1, 0, false, 1},
        {block.data(), INT_MIN, 1, false, 1},
    };
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(v.callbackRx(c.rx, nullptr, c.length, c.index), c.result) << c.length << " " << c.index;
        EXPECT_EQ(log.count(QtDebugMsg, "Skip"), c.skipLines);
        EXPECT_EQ(log.size(), c.skipLines);
    }
    // The log is cleared before each case, so it now holds only the last one. INT_MIN has no
    // positive counterpart in int, so the length has to be printed as it came, not negated first.
    EXPECT_EQ(log.count(QtDebugMsg, QString("Skip %1 bytes").arg(INT_MIN)), 1);
    // Nothing of the refused calls was stored: the first samples to arrive are the next block.
    EXPECT_TRUE(v.callbackRx(block.data(), nullptr, 64, 0));
    expectReceived(ch, block);
    v.stop();
    EXPECT_FALSE(v.isRunning());
    EXPECT_FALSE(v.callbackRx(block.data(), nullptr, 64, 0));
    v.stop(); // stopped already: nothing
}

TEST(Velmor, UnconfiguredEngineKeepsItsInputAndSleeps)
{
    MessageLog log;
    TestChannel ch;
    Velmor v;
    v.start(); // before any setReceivers: the engine thread drains nothing
    v.start();
    EXPECT_TRUE(v.isRunning());
    const uint capacity = 2097152;
    // Fills the input to its last slot in a single call. Index 0 is accepted although receivers()
    // is 0, because the engine is built with one input.
    std::vector<cd> all = numbered(0, capacity);
    EXPECT_TRUE(v.callbackRx(all.data(), nullptr, int(capacity), 0));
    EXPECT_FALSE(v.callbackRx(all.data(), nullptr, 1, 0)); // full
    EXPECT_EQ(log.count(QtDebugMsg, "Skip 1 bytes"), 1);
    // A filled input does not make the thread spin (a generous bound: a spinning thread would
    // use the whole interval).
    const double before = cpuSeconds();
    QThread::msleep(400);
    EXPECT_LT(cpuSeconds() - before, 0.2);
    EXPECT_EQ(VelmorProbe::input(v, 0)->available(), capacity);
    v.stop();

    // What was queued when the engine stopped is processed after the next start.
    v.setReceivers(1);
    // Input 0 survives both the stop and setReceivers. Rebuilding it there would lose the queued
    // samples that the next start has to deliver.
    EXPECT_EQ(VelmorProbe::input(v, 0)->available(), capacity);
    v.addChannel(&ch, 0);
    v.start();
    expectReceived(ch, all);
    v.stop();
    // The earlier refusal logged "Skip 1 bytes", which does not contain this pattern, so the count
    // is 0 as long as nothing was dropped on the way to the channel.
    EXPECT_EQ(log.count("Skip bytes:"), 0);
}

TEST(Velmor, TransmitCallbackGivesZerosWhilePrefillingThenTheChannelsSamples)
{
    TestChannel ch(64);
    Velmor v;
    v.setReceivers(1);
    v.addChannel(&ch, 0); // pre-fill 9,600
    // A value that is neither zero nor a sent sample tells a buffer left alone by a refused call
    // from one filled with pre-fill zeros.
    const cd untouched(-5.0, 5.0);
    std::vector<cd> tx(512, untouched);
    EXPECT_FALSE(v.callbackTx(nullptr, tx.data(), 512, 0)); // stopped
    v.start();
    struct Refused {
        cd* tx;
        int length;
        int index;
    };
    for (const Refused& r : {Refused{tx.data(), 512, 1}, Refused{tx.data(), 512, -1},
                             Refused{tx.data(), -1, 0}, Refused{nullptr, 512, 0}})
        EXPECT_FALSE(v.callbackTx(nullptr, r.tx, r.length, r.index)) << r.length << " " << r.index;
    for (const cd& s : tx)
        ASSERT_TRUE(s.re == untouched.re && s.im == untouched.im);
    EXPECT_TRUE(v.callbackTx(nullptr, tx.data(), 0, 0));

    // Numbered from 1, so that a pre-fill zero cannot pass for a sample that was sent.
    std::vector<cd> sent = numbered(1, 9000);
    ch.transmit(sent.data(), 9000); // below the pre-fill: still zeros
    EXPECT_TRUE(v.callbackTx(nullptr, tx.data(), 512, 0));
    for (const cd& s : tx)
        ASSERT_TRUE(s.re == 0.0 && s.im == 0.0);
    // 12,000 samples now pass the threshold of 9,600. The loop takes 23 blocks of 512, or 11,776,
    // far below the threshold by the end, so the pre-fill only delays the start and does not
    // interrupt playback later.
    std::vector<cd> more = numbered(9001, 3000);
    ch.transmit(more.data(), 3000);
    sent.insert(sent.end(), more.begin(), more.end());
    std::vector<cd> got;
    while (got.size() + 512 <= sent.size()) {
        ASSERT_TRUE(v.callbackTx(nullptr, tx.data(), 512, 0));
        got.insert(got.end(), tx.begin(), tx.end());
    }
    // Starting at sent[0] also shows that the call answered with zeros consumed nothing from the
    // buffer.
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i].re, sent[i].re) << i;
    v.stop();
}

TEST(Velmor, TwoReceiversGetTheirOwnBlocks)
{
    MessageLog log;
    TestChannel a0, b0, a1;
    Velmor v;
    v.setReceivers(2);
    v.setTransmitters(2);
    v.addChannel(&a0, 0);
    v.addChannel(&b0, 0);
    v.addChannel(&a1, 1);
    v.start();
    std::vector<cd> sent0, sent1;
    uint64_t next0 = 0, next1 = 0;
    for (int k = 0; k < 40; ++k) {
        // Lengths vary from 50 up, for example 1,047 and 381 at k = 1, so blocks fall at shifting
        // places in the inputs. None is shorter than 50, since the receiver thread may keep back
        // fewer samples than that and the test waits for the last one.
        const uint32_t n0 = 50 + uint32_t(k * 997 % 5000), n1 = 50 + uint32_t(k * 331 % 3000);
        // Both streams count from 0, so the third argument, 0.0 or 1.0, is what tells a block
        // delivered to the wrong receiver from the right one.
        std::vector<cd> b0blk = numbered(next0, n0, 0.0), b1blk = numbered(next1, n1, 1.0);
        next0 += n0;
        next1 += n1;
        push(v, b0blk, 0);
        push(v, b1blk, 1);
        sent0.insert(sent0.end(), b0blk.begin(), b0blk.end());
        sent1.insert(sent1.end(), b1blk.begin(), b1blk.end());
    }
    expectReceived(a0, sent0);
    // Both channels of receiver 0 get the full stream: they each receive a copy and do not share
    // the samples out between them.
    expectReceived(b0, sent0);
    expectReceived(a1, sent1);
    v.stop();
    EXPECT_EQ(log.count("Skip"), 0);
}

TEST(Velmor, NonFiniteSamplesBecomeZeroBeforeTheBlanker)
{
    MessageLog log;
    TestChannel ch;
    Velmor v;
    v.setReceivers(1);
    v.addChannel(&ch, 0);
    v.start();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<cd> block = numbered(1, 1000);
    std::vector<cd> expected = block;
    // One bad part zeroes the whole sample: index 3 has only a bad real part and index 500 only a
    // bad imaginary part, yet both become (0, 0). Index 999 checks the block's last sample.
    for (size_t i : {size_t(3), size_t(500), size_t(999)})
        expected[i] = cd();
    block[3].re = std::numeric_limits<double>::quiet_NaN();
    block[500].im = -inf;
    block[999] = cd(inf, inf);
    push(v, block, 0);
    expectReceived(ch, expected);
    v.stop();
    // Samples are counted, not parts: the one with two infinities adds one, giving 3.
    EXPECT_EQ(log.count(QtDebugMsg, " Non-finite input samples replaced by zero: 3"), 1);
}

TEST(Velmor, NoiseBlankerOfOneReceiverMatchesABlankerRunOverTheWholeStream)
{
    TestChannel ch0, ch1;
    Velmor v;
    v.setReceivers(2);
    v.setTransmitters(2);
    v.setNoiseBlancer(true, 0);
    v.setNoiseBlancer(true, 1);
    v.setNoiseBlancer(false, 1); // the last switch counts
    v.addChannel(&ch0, 0);
    v.addChannel(&ch1, 1);
    v.start();
    // A gentle tone with an impulse every 700 samples, pushed in blocks of varied length.
    std::vector<cd> input(20000);
    for (size_t i = 0; i < input.size(); ++i) {
        const double a = (i % 700 == 350) ? 40.0 : 1.0;
        input[i] = cd(a * std::cos(0.01 * double(i)), a * std::sin(0.01 * double(i)));
    }
    std::vector<cd> reference = input;
    // The reference runs over the stream in one call while the engine sees it in pieces, so they
    // agree only if the engine's blanker carries its state from block to block.
    NoiseBlanker64f blanker;
    blanker.setEnabled(true);
    blanker.process(reference.data(), int(reference.size()));
    // Index 352 lies two samples after the impulse at 350. The tone's real part there is about
    // -0.93, so an exact zero can only come from blanking. Without this check the test could pass
    // with a blanker that does nothing.
    ASSERT_EQ(reference[352].re, 0.0); // the reference blanks something
    for (size_t at = 0, k = 0; at < input.size(); ++k) {
        const size_t n = std::min(input.size() - at, size_t(50 + (k * 613) % 1900));
        std::vector<cd> blk(input.begin() + long(at), input.begin() + long(at + n));
        // callbackRx takes a pointer to non-const samples, so each receiver gets a buffer of its
        // own and neither push can affect the other.
        std::vector<cd> copy = blk;
        push(v, blk, 0);
        push(v, copy, 1);
        at += n;
    }
    expectReceived(ch0, reference);
    expectReceived(ch1, input);
    v.stop();
}

TEST(Velmor, SpectrumTakesOnlyBlocksThatFitItsHistory)
{
    TestChannel ch;
    Velmor v;
    v.setReceivers(1);
    v.addChannel(&ch, 0);
    QSignalSpy spy(&v, &VelmorAbstract::spectrumRxChanged);
    // 7.0 is a marker: any refused read that wrote to the caller's array would overwrite it.
    std::vector<float> spectrum(32768, 7.0f);
    v.readSpectrumRx(0, spectrum.data(), 32768); // stopped: untouched
    EXPECT_TRUE(std::all_of(spectrum.begin(), spectrum.end(), [](float x) { return x == 7.0f; }));
    v.start();
    v.readSpectrumRx(1, spectrum.data(), 32768); // no such receiver: untouched
    v.readSpectrumRx(-1, spectrum.data(), 32768);
    EXPECT_TRUE(std::all_of(spectrum.begin(), spectrum.end(), [](float x) { return x == 7.0f; }));

    // A tone at bin 1000 of the 32768-point transform.
    auto tone = [](int n) {
        std::vector<cd> t(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            // Exactly 1,000 cycles fit into 32,768 samples, so the tone sits on one bin instead of
            // spreading between neighbours.
            const double ph = 2.0 * M_PI * 1000.0 * i / 32768.0;
            t[size_t(i)] = cd(0.5 * std::cos(ph), 0.5 * std::sin(ph));
        }
        return t;
    };
    // 40,000 samples exceed the 32,768-point history, so the spectrum passes over the whole block
    // instead of taking part of it, while the channel still gets all of it.
    std::vector<cd> big = tone(40000);
    push(v, big, 0);
    expectReceived(ch, big); // reached the receiver thread ...
    // Waits for two more notifications because the first may belong to a transform begun before
    // the block was handled. Only then does an empty spectrum prove that the block was left out.
    const int seen = spy.count();
    ASSERT_TRUE(eventually([&] { return spy.count() >= seen + 2; }));
    v.readSpectrumRx(0, spectrum.data(), 32768);
    EXPECT_LT(*std::max_element(spectrum.begin(), spectrum.end()), -139.0f); // ... not the spectrum

    std::vector<cd> fits = tone(32768);
    push(v, fits, 0);
    ASSERT_TRUE(eventually([&] {
        v.readSpectrumRx(0, spectrum.data(), 32768);
        // Zero frequency sits in the middle at 16,384, so positive bin 1,000 is at 17,384. An
        // amplitude of 0.5 is about -6 dB, which leaves a wide margin above the limit of -20.
        return spectrum[16384 + 1000] > -20.0f;
    }));
    v.stop();
}

TEST(Velmor, EachSpectrumEmissionGivesOneNotificationWithItsIndex)
{
    Velmor v;
    v.setReceivers(2);
    // Growing from 2 to 3 keeps the first two spectra. If it connected them again, each of their
    // emissions would give two notifications and the counts at the end would differ.
    v.setReceivers(3);
    // Atomic because the directly connected lambdas count on the spectrum threads while the test
    // thread reads. notified needs no such care as long as its handler runs on the creating
    // thread, which the test checks.
    std::atomic<int> emitted[3] = {{0}, {0}, {0}};
    for (int i = 0; i < 3; ++i)
        QObject::connect(VelmorProbe::rxSpectrum(v, i), &DspSpectrum::readyRead,
                         [&emitted, i] { ++emitted[i]; }); // direct: counts on the spectrum thread
    int notified[3] = {0, 0, 0};
    int wrongThread = 0, badIndex = 0;
    QThread* const creator = QThread::currentThread();
    QObject::connect(&v, &VelmorAbstract::spectrumRxChanged, [&](int i) {
        if (QThread::currentThread() != creator)
            ++wrongThread;
        if (i < 0 || i > 2)
            ++badIndex;
        else
            ++notified[i];
    });
    v.start();
    ASSERT_TRUE(eventually([&] { return notified[0] >= 4 && notified[1] >= 4 && notified[2] >= 4; }));
    // Stopping first makes the emitted counts final, and processEvents then delivers the
    // notifications still queued. In the reverse order, late emissions would be counted without
    // their notification.
    v.stop();
    QCoreApplication::processEvents(); // deliver what was queued before the spectra stopped
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(notified[i], emitted[i].load()) << i;
    EXPECT_EQ(wrongThread, 0);
    EXPECT_EQ(badIndex, 0);
}

TEST(Velmor, RelaysReceiverSignalsWithTheReceiversIndex)
{
    // QSignalSpy stores arguments as QVariant and needs the type known by the name used in the
    // signal's signature, so this comes before the spies.
    qRegisterMetaType<Real>("Real");
    Velmor v;
    v.setReceivers(2);
    QSignalSpy audio(&v, &VelmorAbstract::audioOutChanged);
    QSignalSpy levels(&v, &VelmorAbstract::smeter);
    // Emitted by hand on the test thread with the engine stopped, so the relay is tested without
    // any signal processing. The receiver's index comes first and the original arguments follow
    // it.
    emit VelmorProbe::receiver(v, 1)->rearyRead(7);
    emit VelmorProbe::receiver(v, 0)->smeter(3, -73.5);
    ASSERT_EQ(audio.count(), 1);
    EXPECT_EQ(audio.at(0).at(0).toInt(), 1);
    EXPECT_EQ(audio.at(0).at(1).toInt(), 7);
    ASSERT_EQ(levels.count(), 1);
    EXPECT_EQ(levels.at(0).at(0).toInt(), 0);
    EXPECT_EQ(levels.at(0).at(1).toInt(), 3);
    EXPECT_EQ(levels.at(0).at(2).toDouble(), -73.5);
    v.setReceivers(1); // the removed receiver's signals are no longer connected
    EXPECT_EQ(v.receivers(), 1);
}

TEST(Velmor, DeletingARunningEngineEndsItsThreadsAndDetachesTheChannels)
{
    // Taken before the engine exists, so that threads the process already had do not matter.
    const int threadsBefore = threadCount();
    TestChannel a, b, c(64);
    {
        std::unique_ptr<Velmor> v(new Velmor);
        v->setReceivers(2);
        v->setTransmitters(2);
        v->addChannel(&a, 0);
        v->addChannel(&b, 1);
        v->addChannel(&c, 1);
        v->start();
        // Data goes through both receivers first, so the engine is deleted while its threads are
        // really at work and without a stop() call.
        std::vector<cd> block = numbered(0, 4096);
        push(*v, block, 0);
        push(*v, block, 1);
        expectReceived(a, block);
        ASSERT_GT(threadCount(), threadsBefore);
    }
    // Read right after the destructor, with no polling, so the destructor must have waited for its
    // threads to end and not merely asked them to.
    EXPECT_EQ(threadCount(), threadsBefore);
    // The channels outlive the engine and its transmit buffers. A pointer left in place would make
    // the transmit calls below write into freed memory.
    EXPECT_EQ(a.tx.load(), nullptr);
    EXPECT_EQ(b.tx.load(), nullptr);
    EXPECT_EQ(c.tx.load(), nullptr);
    std::vector<cd> audio = numbered(0, 1024);
    a.transmit(audio.data(), 1024); // no buffer: discarded (clean under ASan)
    b.transmit(audio.data(), 1024);
}
