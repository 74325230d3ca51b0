// velmor-run end to end: the plug-in loaded as a host loads it, the built-in band demodulated
// in each family and read back from the WAV, a recording of the band as --input, the
// waterfall's station columns, and a plug-in or output that cannot be used.
#include "iqwav.h"
#include "testband.h"
#include "tooltest.h"

#include "engine/dspchannel.h"
#include "support/hostdoubles.h"
#include "support/streaming.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using tooltest::cd;

constexpr double kAudio = 48000.0;

struct Audio
{
    double rate = 0.0;
    std::vector<cd> samples;
};

Audio readAudio(const QString& path)
{
    Audio a;
    IqWavReader reader;
    QString error;
    if (!reader.open(path, &error)) {
        ADD_FAILURE() << error.toStdString();
        return a;
    }
    a.rate = reader.rate();
    a.samples.resize(size_t(reader.frames()));
    a.samples.resize(size_t(reader.read(a.samples.data(), reader.frames())));
    return a;
}

// Amplitude at f of the left channel over the second second (the AGC has settled).
double level(const std::vector<cd>& y, double f)
{
    const int from = int(y.size()) / 2;
    return teststream::componentAmplitude(y, from, int(y.size()), f, kAudio, true);
}

// The strongest audio frequency of the left channel in 100 .. 5000 Hz, on a 25 Hz grid.
double dominant(const std::vector<cd>& y)
{
    double best = 0.0, at = 0.0;
    for (double f = 100.0; f <= 5000.0; f += 25.0) {
        const double a = level(y, f);
        if (a > best) {
            best = a;
            at = f;
        }
    }
    return at;
}

double rms(const std::vector<cd>& y)
{
    double s = 0.0;
    const size_t from = y.size() / 2;
    for (size_t i = from; i < y.size(); ++i)
        s += y[i].re * y[i].re;
    return std::sqrt(s / double(y.size() - from));
}

// The same two seconds of the band through a channel in this process, tuned as the tool tunes
// it: the reference for the tool's audio, which passed through the loaded library, the
// driver callback, the engine's threads and whatever block sizes they made.
std::vector<cd> inProcess(double rate, int mode, const TestStation& s, int agc)
{
    RecordingSink sink;
    DspChannel c;
    c.setSrcSampleRate(rate);
    c.setDstSampleRate(kAudio);
    c.setMode(mode);
    c.setFilter(s.filterLow, s.filterHigh);
    c.setFrequency(s.offset);
    c.setAgcMode(agc);
    c.start(&sink);
    TestBand band(rate);
    std::vector<cd> block(16384);
    for (int64_t done = 0, total = int64_t(2 * rate); done < total;) {
        const int n = int(std::min<int64_t>(total - done, int64_t(block.size())));
        band.generate(block.data(), n);
        c.inputBuffer()->write(block.data(), uint(n));
        c.process();
        done += n;
    }
    c.stop();
    return sink.samples();
}

TEST(ToolRun, EachFamilyOfTheBandIsHeard)
{
    struct Case
    {
        double rate;
        TestStation::Family family;
        const char* mode;
        int modeNumber;
        double tone;            // dominant audio frequency, Hz
        double low, high;       // bounds of its amplitude on the left channel
    };
    // With the fastest AGC settled, the audio's peak is held at 1 and the channel's fixed gain
    // is 0.7: a lone tone comes out at 0.7, and USB's two tones (the second at half the first)
    // share that peak, so the first has 0.7 / 1.5. NFM has no AGC: 2.5 kHz deviation is 0.225
    // of the demodulator's full scale, x 0.7, at most 0.1575 before the post filter's loss.
    const Case cases[] = {
        {192000.0, TestStation::Am, "AM", 0, 1000.0, 0.63, 0.77},
        {192000.0, TestStation::Ssb, "USB", 4, 1500.0, 0.42, 0.51},
        {192000.0, TestStation::Cw, "CW", 5, 700.0, 0.63, 0.77},
        {192000.0, TestStation::Nfm, "NFM", 6, 1250.0, 0.07, 0.1575},
        // Wide FM: the reference below fixes its level.
        {1000000.0, TestStation::Wfm, "WFM", 7, 1000.0, 0.0, 1.0},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QStringList args = {"--rate", QString::number(c.rate, 'f', 0), "--mode", c.mode,
                                  "--agc", "4", "--seconds", "2", "--output", "out.wav"};
        const std::string what = args.join(' ').toStdString();
        const tooltest::ToolResult r = tooltest::runTool(args, dir.path());
        ASSERT_EQ(r.exitCode, 0) << what << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(" 0 blocks dropped")) << r.out.toStdString();
        const Audio a = readAudio(dir.filePath("out.wav"));
        EXPECT_EQ(a.rate, kAudio) << what;
        // The engine's receiver thread and the channel each keep back fewer than 50 inputs.
        EXPECT_LE(a.samples.size(), size_t(2 * kAudio)) << what;
        EXPECT_GE(a.samples.size(), size_t(2 * kAudio) - 50) << what;
        EXPECT_EQ(dominant(a.samples), c.tone) << what;
        const double l = level(a.samples, c.tone);
        EXPECT_GE(l, c.low) << what;
        EXPECT_LE(l, c.high) << what;

        const TestBand band(c.rate);
        const std::vector<cd> ref = inProcess(c.rate, c.modeNumber, *band.station(c.family), 4);
        ASSERT_GE(ref.size(), a.samples.size()) << what;
        // Rounding to 16 bits is the only difference (NFM: plus the last bit of a sum).
        SCOPED_TRACE(what);
        teststream::expectNearStream(
            a.samples, std::vector<cd>(ref.begin(), ref.begin() + long(a.samples.size())),
            1.0 / 32768.0);
    }
}

// Where the band holds no station the AGC raises the noise floor, but no tone stands out.
TEST(ToolRun, NoStationNoTone)
{
    QTemporaryDir dir;
    const tooltest::ToolResult r = tooltest::runTool(
        {"--mode", "USB", "--frequency", "40000", "--seconds", "2", "--output", "out.wav"},
        dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const Audio a = readAudio(dir.filePath("out.wav"));
    const double noise = rms(a.samples);
    EXPECT_GT(noise, 0.05);
    // A tone of this rms would show an amplitude of 1.41 times it.
    EXPECT_LT(level(a.samples, dominant(a.samples)), 0.15 * noise);
}

TEST(ToolRun, RecordingOfTheBandGivesTheSameAudio)
{
    QTemporaryDir dir;
    const tooltest::ToolResult builtIn =
        tooltest::runTool({"--seconds", "2", "--output", "band.wav"}, dir.path());
    ASSERT_EQ(builtIn.exitCode, 0) << builtIn.err.toStdString();
    const Audio reference = readAudio(dir.filePath("band.wav"));

    for (WavSampleFormat format : {WavSampleFormat::Float32, WavSampleFormat::Pcm16}) {
        TestBand band(TestBand::kDefaultRate);
        std::vector<cd> iq(size_t(2 * TestBand::kDefaultRate));
        band.generate(iq.data(), int(iq.size()));
        StereoWavWriter writer;
        QString error;
        ASSERT_TRUE(writer.open(dir.filePath("rec.wav"), int(TestBand::kDefaultRate), format,
                                &error));
        ASSERT_TRUE(writer.write(iq.data(), qint64(iq.size())));
        ASSERT_TRUE(writer.commit(&error)) << error.toStdString();

        const tooltest::ToolResult r = tooltest::runTool(
            {"--input", "rec.wav", "--frequency=-60000", "--output", "fromfile.wav"}, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const Audio a = readAudio(dir.filePath("fromfile.wav"));
        // Float recordings round the input to 24 bits, 16-bit ones to 16 bits; the AGC then
        // raises that rounding with the station.
        const double bound = (format == WavSampleFormat::Float32 ? 1.0 : 16.0) / 32768.0;
        SCOPED_TRACE(int(format));
        teststream::expectNearStream(a.samples, reference.samples, bound);
    }
}

TEST(ToolRun, WaterfallShowsTheStationsInTheirColumns)
{
    QTemporaryDir dir;
    // Paced as a receiver delivers, so the spectra follow the stream as they do in use.
    const tooltest::ToolResult r = tooltest::runTool(
        {"--seconds", "1", "--realtime", "--output", "out.wav", "--waterfall", "band.png"},
        dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("waterfall -96000 .. 96000 Hz in 2048 x")) << r.out.toStdString();
    const QImage image(dir.filePath("band.png"));
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.width(), 2048);
    // Median brightness of each column below the marked top edge: a spectrum taken across a
    // gap in the stream may splash one row, never the median.
    std::vector<double> column(size_t(image.width()), 0.0);
    for (int x = 0; x < image.width(); ++x) {
        std::vector<int> values;
        for (int y = image.height() / 8; y < image.height(); ++y) {
            const QRgb c = image.pixel(x, y);
            values.push_back(qRed(c) + qGreen(c) + qBlue(c));
        }
        std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
        column[size_t(x)] = values[values.size() / 2];
    }
    std::vector<double> sorted = column;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const double bin = 192000.0 / 2048;
    for (const TestStation& s : TestBand::stationsFor(192000.0)) {
        // The carrier (SSB: its main tone) lies within a bin of its column.
        const double f = s.family == TestStation::Ssb ? s.offset + s.audioHz : s.offset;
        const int x = int(std::floor((f + 96000.0) / bin));
        const double peak = *std::max_element(column.begin() + x - 1, column.begin() + x + 2);
        EXPECT_GT(peak, 2.0 * median) << s.name.toStdString() << " at column " << x;
    }
    // Between the stations there is only the floor.
    for (double f : {-80000.0, -40000.0, 0.0, 40000.0, 80000.0}) {
        const int x = int(std::floor((f + 96000.0) / bin));
        EXPECT_LT(column[size_t(x)], 1.3 * median) << f;
    }
}

TEST(ToolRun, UnusablePluginOrOutputIsOneLineAndNoFile)
{
    QTemporaryDir dir;
    QFile notLibrary(dir.filePath("fake.so"));
    ASSERT_TRUE(notLibrary.open(QIODevice::WriteOnly));
    notLibrary.write("not a shared object");
    notLibrary.close();
    struct Case
    {
        QStringList args;
        QString start; // the error line's beginning
    };
    const Case cases[] = {
        {{"--plugin", "missing.so"}, "velmor-run: cannot load the plug-in \"missing.so\": "},
        {{"--plugin", "fake.so"}, "velmor-run: cannot load the plug-in \"fake.so\": "},
        {{"--output", "nodir/out.wav"}, "velmor-run: cannot write \"nodir/out.wav\""},
    };
    for (const Case& c : cases) {
        QStringList args = c.args;
        args << "--seconds" << "1";
        if (!args.contains("--output"))
            args << "--output" << "out.wav";
        args << "--waterfall" << "out.png";
        const tooltest::ToolResult r = tooltest::runTool(args, dir.path());
        const std::string what = args.join(' ').toStdString();
        EXPECT_NE(r.exitCode, 0) << what;
        EXPECT_TRUE(r.err.startsWith(c.start)) << what << ": " << r.err.toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        EXPECT_EQ(tooltest::filesIn(dir.path()), QStringList{"fake.so"}) << what;
    }
}

} // namespace
