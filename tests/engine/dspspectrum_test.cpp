// The spectrum analyser: spectra against a plain DFT of the windowed frame, tone levels and
// positions, the size rule, the history rules, read refusals, and the thread: ticks, queued
// delivery, start/stop and size changes while running.
#include "engine/dspspectrum.h"
#include "support/messagelog.h"
#include "support/signals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <thread>
#include <vector>

using cd = Zelvaro::complex<double>;
using testsig::kPi;

namespace {

constexpr float kEmpty = -140.0f; // 20 log10(1e-7)

// One tick on the calling thread, as the timer would run it.
void tick(DspSpectrum& s)
{
    ASSERT_TRUE(QMetaObject::invokeMethod(&s, "calculate", Qt::DirectConnection));
}

std::vector<float> readAll(DspSpectrum& s)
{
    std::vector<float> out(size_t(s.size()), 12345.0f);
    s.read(out.data(), s.size());
    return out;
}

// Tone at an exact bin k of an n-point frame: A exp(j 2 pi k t / n), t = 0 .. len - 1.
std::vector<cd> binTone(int len, int k, int n, double amplitude)
{
    return testsig::tone(len, double(k), double(n), amplitude);
}

// Blackman-Nuttall of length n divided by its gain amplitude 10^(-8.8/20), in double.
std::vector<double> blackmanNuttall(int n)
{
    const double g = std::pow(10.0, -8.8 / 20.0);
    const double d = n - 1;
    std::vector<double> w(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double x = 2.0 * kPi * i / d;
        w[size_t(i)] = (0.3635819 - 0.4891775 * std::cos(x) + 0.1365995 * std::cos(2 * x)
                        - 0.0106411 * std::cos(3 * x)) / g;
    }
    return w;
}

// 20 log10(|DFT(w x)[k]| / n + 1e-7) with the halves swapped, by a plain DFT in double.
std::vector<double> referenceSpectrum(const std::vector<cd>& frame)
{
    const int n = int(frame.size());
    const std::vector<double> w = blackmanNuttall(n);
    std::vector<double> twRe(static_cast<size_t>(n)), twIm(static_cast<size_t>(n));
    for (int m = 0; m < n; ++m) {
        twRe[size_t(m)] = std::cos(2.0 * kPi * m / n);
        twIm[size_t(m)] = -std::sin(2.0 * kPi * m / n);
    }
    std::vector<double> out(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        double re = 0.0, im = 0.0;
        for (int t = 0; t < n; ++t) {
            // The analyser converts to single precision before windowing.
            const double xr = double(float(frame[size_t(t)].re)) * w[size_t(t)];
            const double xi = double(float(frame[size_t(t)].im)) * w[size_t(t)];
            const size_t m = size_t((long(k) * t) % n);
            re += xr * twRe[m] - xi * twIm[m];
            im += xr * twIm[m] + xi * twRe[m];
        }
        const int entry = (k + n / 2) % n;
        out[size_t(entry)] = 20.0 * std::log10(std::hypot(re, im) / n + 1e-7);
    }
    return out;
}

int argMax(const std::vector<float>& v)
{
    return int(std::max_element(v.begin(), v.end()) - v.begin());
}

void expectAllEmpty(const std::vector<float>& v)
{
    for (size_t i = 0; i < v.size(); ++i)
        ASSERT_NEAR(v[i], kEmpty, 1e-3) << "entry " << i;
}

// Runs the calling thread's event loop until done() holds or the time runs out.
template <typename Done>
void spinUntil(Done done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

TEST(DspSpectrum, MatchesPlainDftOfWindowedLatestFrame)
{
    for (int n : {64, 256, 2048}) {
        DspSpectrum s;
        s.setSize(n);
        ASSERT_EQ(s.size(), n);
        // 1.5 n samples in uneven blocks: the frame is the latest n of them.
        const std::vector<cd> x = testsig::noise(n + n / 2, 0.5, uint32_t(n));
        s.write(x.data(), n / 2 + 3);
        s.write(x.data() + n / 2 + 3, n - 3);
        tick(s);
        const std::vector<float> got = readAll(s);
        const std::vector<double> ref =
            referenceSpectrum(std::vector<cd>(x.end() - n, x.end()));
        double peak = 0.0;
        for (double r : ref)
            peak = std::max(peak, std::pow(10.0, r / 20.0));
        for (int i = 0; i < n; ++i) {
            const double a = std::pow(10.0, got[size_t(i)] / 20.0);
            const double b = std::pow(10.0, ref[size_t(i)] / 20.0);
            ASSERT_NEAR(a, b, 1e-5 * peak) << "n " << n << " entry " << i;
        }
    }
}

TEST(DspSpectrum, ToneAtExactBinPeaksAtShiftedEntryWithItsLevel)
{
    const int n = 1024;
    const struct { int bin; double amplitude; } cases[] = {
        {0, 1.0}, {37, 0.5}, {-200, 0.1}, {511, 0.25}, {-512, 0.8},
    };
    DspSpectrum s;
    s.setSize(n);
    for (const auto& c : cases) {
        const std::vector<cd> x = binTone(n, c.bin, n, c.amplitude);
        s.write(x.data(), n);
        tick(s);
        const std::vector<float> got = readAll(s);
        const int entry = c.bin + n / 2;
        const double level = 20.0 * std::log10(c.amplitude);
        EXPECT_EQ(argMax(got), entry) << "bin " << c.bin;
        // An exact bin has no scalloping loss; the table is normalised to unit coherent gain.
        EXPECT_NEAR(got[size_t(entry)], level, 0.05) << "bin " << c.bin;
        // Beyond the main lobe (4 bins) the four-term window keeps everything 90 dB down.
        for (int i = 0; i < n; ++i) {
            const int d = std::abs(i - entry);
            if (std::min(d, n - d) >= 5) {
                ASSERT_LT(got[size_t(i)], level - 90.0) << "bin " << c.bin << " entry " << i;
            }
        }
    }
}

TEST(DspSpectrum, SizeRule)
{
    const struct { int request, size; bool refused; } cases[] = {
        {1000, 1024, false}, {40000, 32768, false}, {4096, 4096, false}, {2, 2, false},
        {65536, 32768, false}, {3, 4, false}, {1, 4, true}, {0, 4, true}, {-8, 4, true},
        {INT_MIN, 4, true}, {INT_MAX, 32768, false}, {32769, 32768, false}, {64, 64, false},
        {33, 64, false}, {32, 32, false},
    };
    DspSpectrum s;
    EXPECT_EQ(s.size(), 32768);
    for (const auto& c : cases) {
        MessageLog log;
        s.setSize(c.request);
        ASSERT_EQ(s.size(), c.size) << c.request;
        EXPECT_EQ(log.count(QtWarningMsg, " Incorrect input parameters"), c.refused ? 1 : 0)
            << c.request;
        if (!c.refused) {
            EXPECT_EQ(log.size(), 0) << c.request;
        }
        // Every size works end to end: DC shows at entry N/2. The history holds at least 64.
        const int n = s.size();
        const std::vector<cd> dc(size_t(std::max(64, n)), cd(1.0, 0.0));
        s.write(dc.data(), int(dc.size()));
        tick(s);
        const std::vector<float> got = readAll(s);
        EXPECT_EQ(argMax(got), n / 2) << c.request;
        EXPECT_GT(got[size_t(n / 2)], -70.0f) << c.request;
    }
}

TEST(DspSpectrum, ConstructionAndNewSizesDoNotStall)
{
    // The host makes these calls while the engine runs, setSize holding the analyser's lock
    // (and a read on the host's GUI thread waiting for it): setting up a transform of a length
    // this process has not used yet must not take seconds. Generous bounds for a loaded machine.
    QElapsedTimer timer;
    timer.start();
    DspSpectrum s;
    EXPECT_LT(timer.elapsed(), 100);
    for (int n : {16384, 8192, 2048, 512}) {
        timer.restart();
        s.setSize(n);
        EXPECT_LT(timer.elapsed(), 100) << n;
        EXPECT_EQ(s.size(), n);
    }
}

TEST(DspSpectrum, SetSizeKeepsOrClearsHistory)
{
    DspSpectrum s;
    const int n = s.size();
    const std::vector<cd> x = binTone(n, 100, n, 1.0);

    s.write(x.data(), n);
    s.setSize(n); // unchanged: nothing happens, the history stays
    tick(s);
    EXPECT_EQ(argMax(readAll(s)), 100 + n / 2);

    s.setSize(40000); // rounds to the same 32768, but still a change request: history cleared
    EXPECT_EQ(s.size(), 32768);
    tick(s);
    expectAllEmpty(readAll(s));
}

TEST(DspSpectrum, SetSizeDropsStoredSpectrumOfOldSize)
{
    DspSpectrum s;
    const int n = s.size();
    // A tone that lands at entry 10 of the large spectrum.
    const std::vector<cd> x = binTone(n, 10 - n / 2, n, 1.0);
    s.write(x.data(), n);
    tick(s);
    EXPECT_EQ(argMax(readAll(s)), 10);

    // Before the next tick a reader of the new size gets the cleared history's spectrum, not
    // the first 256 entries of the old one.
    s.setSize(256);
    expectAllEmpty(readAll(s));
}

TEST(DspSpectrum, SmallSizeTransformsOldestOfSixtyFourSamples)
{
    DspSpectrum s;
    s.setSize(32);
    const std::vector<cd> older = binTone(32, 3, 32, 1.0);
    const std::vector<cd> newer = binTone(32, 7, 32, 1.0);

    // Only 32 written: the 32 oldest slots of the 64-slot history are still zeros.
    s.write(newer.data(), 32);
    tick(s);
    expectAllEmpty(readAll(s));

    s.setSize(64);
    s.setSize(32); // clears
    s.write(older.data(), 32);
    s.write(newer.data(), 32);
    tick(s);
    const std::vector<float> got = readAll(s);
    EXPECT_EQ(argMax(got), 3 + 16);
    // At this length the symmetric window's coherent gain is visibly below 1.
    double gain = 0.0;
    for (double w : blackmanNuttall(32))
        gain += w / 32.0;
    EXPECT_NEAR(got[19], 20.0 * std::log10(gain), 0.01);
}

TEST(DspSpectrum, WriteDropsOversizedAndEmptyBlocksSilently)
{
    DspSpectrum s;
    const int n = s.size();
    const std::vector<cd> x = binTone(n, 500, n, 1.0);
    s.write(x.data(), n);
    tick(s);
    const std::vector<float> before = readAll(s);
    ASSERT_EQ(argMax(before), 500 + n / 2);

    MessageLog log;
    const std::vector<cd> big = binTone(40000, -300, n, 1.0);
    s.write(big.data(), 40000);
    s.write(big.data(), 0);
    s.write(big.data(), -1);
    s.write(nullptr, 16);
    tick(s);
    EXPECT_EQ(readAll(s), before);
    EXPECT_EQ(log.size(), 0);
}

TEST(DspSpectrum, ReadRefusals)
{
    DspSpectrum s;
    s.setSize(256);
    tick(s);
    const struct { bool null; int length; int lengthWarnings, nullWarnings; } cases[] = {
        {false, 255, 1, 0}, {false, 257, 1, 0}, {false, 0, 1, 0}, {false, -1, 1, 0},
        {true, 256, 0, 1}, {true, 255, 1, 0}, // the length test comes first
    };
    for (const auto& c : cases) {
        MessageLog log;
        std::vector<float> buf(512, 7.0f);
        s.read(c.null ? nullptr : buf.data(), c.length);
        EXPECT_EQ(log.count(QtWarningMsg, " Incorrect input buffer length."), c.lengthWarnings)
            << c.length;
        EXPECT_EQ(log.count(QtWarningMsg, " Incorrect input buffer."), c.nullWarnings)
            << c.length;
        EXPECT_EQ(log.size(), 1);
        EXPECT_EQ(buf, std::vector<float>(512, 7.0f));
    }
}

TEST(DspSpectrum, IdleAnalyserTicksEvery33msWithEmptySpectrum)
{
    DspSpectrum s;
    std::atomic<int> onAnalyserThread{0}, elsewhere{0};
    QObject::connect(&s, &DspSpectrum::readyRead, &s, [&] {
        (QThread::currentThread() == &s ? onAnalyserThread : elsewhere)++;
    }, Qt::DirectConnection);
    QSignalSpy spy(&s, &DspSpectrum::readyRead);

    QElapsedTimer clock;
    clock.start();
    s.start();
    QThread::msleep(700);
    s.stop();
    const qint64 elapsed = clock.elapsed();

    // Generous bounds: no more than one tick per 33 ms, and not starved to a third of that.
    const int ticks = spy.count();
    EXPECT_LE(ticks, int(elapsed / 33) + 2) << elapsed << " ms";
    EXPECT_GE(ticks, int(elapsed / 33 / 3)) << elapsed << " ms";
    EXPECT_EQ(onAnalyserThread.load(), ticks);
    EXPECT_EQ(elsewhere.load(), 0);
    expectAllEmpty(readAll(s));
}

TEST(DspSpectrum, ReadyReadIsQueuedIntoTheCreatingThread)
{
    DspSpectrum s;
    s.setSize(512);
    QObject receiver; // lives in this thread, which runs an event loop below
    int calls = 0, onThisThread = 0, goodReads = 0;
    QThread* const self = QThread::currentThread();
    QObject::connect(&s, &DspSpectrum::readyRead, &receiver, [&] {
        ++calls;
        if (QThread::currentThread() == self)
            ++onThisThread;
        std::vector<float> buf(size_t(s.size()));
        s.read(buf.data(), int(buf.size()));
        if (argMax(buf) == 256 + 40)
            ++goodReads;
    });

    s.start();
    const std::vector<cd> x = binTone(512, 40, 512, 1.0);
    // Keep the history full of the tone while ticks arrive.
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&] { s.write(x.data(), 512); });
    feeder.start(5);
    s.write(x.data(), 512);
    spinUntil([&] { return goodReads >= 3; }, 2000);
    feeder.stop();
    s.stop();
    QCoreApplication::processEvents(); // deliver what was queued before the stop

    EXPECT_GE(goodReads, 3);
    EXPECT_EQ(onThisThread, calls);
}

TEST(DspSpectrum, StartAndStopRepeated)
{
    DspSpectrum s;
    std::atomic<int> ticks{0};
    QObject::connect(&s, &DspSpectrum::readyRead, &s, [&] { ++ticks; }, Qt::DirectConnection);
    const int n = s.size();
    const std::vector<cd> x = binTone(n, 1, n, 1.0);

    s.stop(); // never started: nothing
    EXPECT_FALSE(s.isRunning());
    for (int round = 0; round < 3; ++round) {
        s.write(x.data(), n); // start clears the history
        s.start();
        s.start(); // already running: nothing
        EXPECT_TRUE(s.isRunning());
        const int before = ticks.load();
        QElapsedTimer clock;
        clock.start();
        while (ticks.load() < before + 2 && clock.elapsed() < 2000)
            QThread::msleep(5);
        s.stop();
        s.stop();
        EXPECT_FALSE(s.isRunning());
        EXPECT_GE(ticks.load(), before + 2) << "round " << round;
        expectAllEmpty(readAll(s));
    }

    // Stopping right after starting does not hang.
    s.start();
    s.stop();
    EXPECT_FALSE(s.isRunning());

    // Destroying a running analyser stops it instead of aborting.
    auto* running = new DspSpectrum;
    running->start();
    delete running;
}

TEST(DspSpectrum, SetSizeWhileRunningGivesCompleteSpectraOfOneSize)
{
    MessageLog log; // reads refused after a size change are expected; keep them quiet
    DspSpectrum s;
    s.start();
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, badReads{0};

    // Writer: non-negative real samples, so every frame's largest bin is DC, entry N/2.
    std::thread writer([&] {
        const std::vector<cd> block(48, cd(1.0, 0.0));
        while (!done.load())
            s.write(block.data(), 48);
    });
    std::thread reader([&] {
        std::vector<float> buf(32768);
        while (!done.load()) {
            const int n = s.size();
            std::fill(buf.begin(), buf.end(), 1e9f);
            s.read(buf.data(), n);
            if (buf[0] == 1e9f)
                continue; // refused: the size changed in between
            ++reads;
            const float peak = *std::max_element(buf.begin(), buf.begin() + n);
            bool ok = buf[size_t(n / 2)] >= peak - 0.01f && peak < 1.0f;
            for (int i = 0; i < n && ok; ++i)
                ok = std::isfinite(buf[size_t(i)]) && buf[size_t(i)] >= kEmpty - 0.01f;
            if (!ok)
                ++badReads;
        }
    });

    const int sizes[] = {64, 256, 1000, 32768, 128, 2, 4096, 32, 8192};
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; clock.elapsed() < 800; ++i) {
        s.setSize(sizes[i % 9]);
        QThread::msleep(20);
    }
    done = true;
    writer.join();
    reader.join();
    s.stop();

    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(badReads.load(), 0);
}
