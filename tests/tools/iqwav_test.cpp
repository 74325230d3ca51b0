// IQ recordings read and written through libsndfile: both sample formats round trip, foreign
// chunks are skipped, every bad file is refused with its own line, and a written file appears
// only when it is complete.
#include "iqwav.h"
#include "testband.h"
#include "tooltest.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>

using tooltest::cd;

namespace {

std::vector<cd> bandSamples(int count)
{
    TestBand band(192000.0);
    std::vector<cd> x(count);
    band.generate(x.data(), count);
    return x;
}

// Returns the samples that actually arrive, so callers compare the vector's size with what was
// written instead of relying on the announced frame count.
std::vector<cd> readAll(IqWavReader& reader)
{
    // Ten places more than announced, so a reader that delivers too much shows up as a wrong size
    // instead of being cut off here.
    std::vector<cd> x(size_t(reader.frames()) + 10);
    qint64 got = 0;
    // Uneven reads, so the reader's position is carried from call to call.
    for (qint64 step = 1; got < qint64(x.size());) {
        // The steps grow as 1, 4, 13, 40 and are capped by the room left in x.
        const qint64 n = reader.read(x.data() + got, std::min(step, qint64(x.size()) - got));
        if (n == 0)
            break;
        got += n;
        step = step * 3 + 1;
    }
    x.resize(size_t(got));
    return x;
}

} // namespace

TEST(IqWav, BothSampleFormatsRoundTrip)
{
    QTemporaryDir dir;
    const std::vector<cd> iq = bandSamples(30001);
    struct Case { WavSampleFormat format; double tolerance; };
    // Rounding to 16 bits is off by at most half a step of 1/32768, about 1.5e-5; the 1e-12 covers
    // double arithmetic. A 32-bit float keeps 24 significant bits, so values below 1 are off by
    // less than 6e-8.
    for (const Case& c : {Case{WavSampleFormat::Pcm16, 0.5 / 32768 + 1e-12},
                          Case{WavSampleFormat::Float32, 1e-7}}) {
        // Both passes use the same name, so the second commit also has to replace an existing
        // file.
        const QString path = dir.filePath("iq.wav");
        StereoWavWriter writer;
        QString error;
        ASSERT_TRUE(writer.open(path, 192000, c.format, &error)) << error.toStdString();
        // Two writes of different length must join without a gap or a repeat at sample 1000.
        ASSERT_TRUE(writer.write(iq.data(), 1000));
        ASSERT_TRUE(writer.write(iq.data() + 1000, qint64(iq.size()) - 1000));
        EXPECT_EQ(writer.written(), qint64(iq.size()));
        ASSERT_TRUE(writer.commit(&error)) << error.toStdString();
        // The listing covers the whole directory, so a temporary file left beside the target fails
        // here too.
        EXPECT_EQ(tooltest::filesIn(dir.path()), QStringList{"iq.wav"});

        IqWavReader reader;
        ASSERT_TRUE(reader.open(path, &error)) << error.toStdString();
        EXPECT_EQ(reader.rate(), 192000.0);
        EXPECT_EQ(reader.frames(), qint64(iq.size()));
        EXPECT_EQ(reader.format(), c.format);
        const std::vector<cd> back = readAll(reader);
        ASSERT_EQ(back.size(), iq.size());
        for (size_t n = 0; n < iq.size(); ++n) {
            // ASSERT stops at the first differing sample, which keeps one fault from printing tens
            // of thousands of lines.
            ASSERT_NEAR(back[n].re, iq[n].re, c.tolerance) << n;
            ASSERT_NEAR(back[n].im, iq[n].im, c.tolerance) << n;
        }
    }
}

TEST(IqWav, SixteenBitOutputClipsFullScaleInsteadOfWrapping)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("loud.wav");
    StereoWavWriter writer;
    QString error;
    ASSERT_TRUE(writer.open(path, 48000, WavSampleFormat::Pcm16, &error));
    // The largest 16-bit value is 32767. Scaled by 32768, 1.0 becomes 32768 and 1.5 becomes 49152,
    // which would wrap to -1.0 and -0.5 when read back; -2.0 would wrap to 0.
    const std::vector<cd> loud = {cd(1.0, -1.0), cd(1.5, -2.0)};
    ASSERT_TRUE(writer.write(loud.data(), 2));
    ASSERT_TRUE(writer.commit(&error));
    IqWavReader reader;
    ASSERT_TRUE(reader.open(path, &error)) << error.toStdString();
    const std::vector<cd> back = readAll(reader);
    ASSERT_EQ(back.size(), 2u);
    for (const cd& s : back) {
        // Clipped to 32767, the sample reads back just below 1.0, so the bound leaves room for
        // that last step.
        EXPECT_GT(s.re, 0.999);
        EXPECT_LE(s.im, -0.999);
    }
}

TEST(IqWav, RecorderChunksAreSkipped)
{
    QTemporaryDir dir;
    const std::vector<cd> iq = bandSamples(5000);
    const QString path = dir.filePath("recorder.wav");
    ASSERT_TRUE(tooltest::writeRaw(path, 250000, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                   tooltest::interleave(iq), true));
    IqWavReader reader;
    QString error;
    ASSERT_TRUE(reader.open(path, &error)) << error.toStdString();
    // A rate unlike the other tests' 192000 shows that it is taken from the file's header.
    EXPECT_EQ(reader.rate(), 250000.0);
    const std::vector<cd> back = readAll(reader);
    ASSERT_EQ(back.size(), iq.size());
    for (size_t n = 0; n < iq.size(); ++n)
        ASSERT_NEAR(back[n].re, iq[n].re, 1e-7) << n;
}

TEST(IqWav, UncommittedOutputLeavesNoFile)
{
    QTemporaryDir dir;
    const std::vector<cd> iq = bandSamples(2000);
    {
        // The writer leaves its scope without commit(), so its destruction alone has to discard
        // what was written.
        StereoWavWriter writer;
        QString error;
        ASSERT_TRUE(writer.open(dir.filePath("out.wav"), 48000, WavSampleFormat::Pcm16, &error));
        ASSERT_TRUE(writer.write(iq.data(), qint64(iq.size())));
        // While it is written the target name does not exist.
        EXPECT_FALSE(QFile::exists(dir.filePath("out.wav")));
    }
    // The directory must be empty, not merely lack out.wav: partial data under any other name
    // counts as a leftover.
    EXPECT_TRUE(tooltest::filesIn(dir.path()).isEmpty()) << tooltest::filesIn(dir.path())
                                                                .join(' ').toStdString();
    // An existing file is kept as it was when a new one is abandoned.
    QFile old(dir.filePath("out.wav"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    {
        StereoWavWriter writer;
        QString error;
        ASSERT_TRUE(writer.open(dir.filePath("out.wav"), 48000, WavSampleFormat::Pcm16, &error));
        // Replacing the old file may happen only in commit(), so opening and writing must leave
        // its three bytes alone.
        ASSERT_TRUE(writer.write(iq.data(), qint64(iq.size())));
    }
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old"));
    EXPECT_EQ(tooltest::filesIn(dir.path()), QStringList{"out.wav"});
}

TEST(IqWav, UnwritableTargetIsOneLine)
{
    StereoWavWriter writer;
    QString error;
    // The failure has to come from open() itself, before the caller has produced any samples.
    EXPECT_FALSE(writer.open("/nonexistent-dir/out.wav", 48000, WavSampleFormat::Pcm16, &error));
    EXPECT_TRUE(error.startsWith("cannot write \"/nonexistent-dir/out.wav\"")) << error.toStdString();
    EXPECT_FALSE(error.contains('\n'));
}

// The bad files, each refused by the reader with its reason; BadInputs below runs them
// through the tool.
struct BadFile
{
    // The name relative to the test directory. The reader test turns it into a full path; the tool
    // test passes it as it stands and runs the tool in that directory.
    const char* name;
    // The whole expected text, where %1 is the path exactly as the caller gave it.
    const char* message;
};

const BadFile kBadFiles[] = {
    {"missing.wav", "cannot open \"%1\": no such file"},
    {"folder.wav", "cannot open \"%1\": not a readable file"},
    {"text.wav", "\"%1\" is not a WAV file"},
    {"aiff.wav", "\"%1\" is not a WAV file"},
    {"mono.wav", "\"%1\" has 1 channels; an IQ recording has 2 (I left, Q right)"},
    {"pcm24.wav", "\"%1\" has an unsupported sample format; 16-bit PCM and 32-bit float are read"},
    {"double.wav", "\"%1\" has an unsupported sample format; 16-bit PCM and 32-bit float are read"},
    {"truncated.wav", "\"%1\" is truncated: 1720 of 4000 samples present"},
};

// Makes every file of kBadFiles in dir except the missing one.
void makeBadFiles(const QString& dir)
{
    // 4000 frames become 8000 interleaved values. The ASSERT macros below return without a value,
    // so this helper has to be void.
    const std::vector<double> stereo = tooltest::interleave(bandSamples(4000));
    const std::vector<double> mono(4000, 0.1);
    // A directory under a .wav name exists but cannot be read as a file, which must be told apart
    // from a missing one.
    ASSERT_TRUE(QDir(dir).mkdir("folder.wav"));
    QFile text(dir + "/text.wav");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // The text begins with RIFF, so a check of the first four bytes alone would take it for a WAV
    // file.
    text.write("RIFF? no, just some text that is not a sound file\n");
    text.close();
    // libsndfile can open AIFF, so the reader has to check the container itself and not trust the
    // name or a successful open.
    ASSERT_TRUE(tooltest::writeRaw(dir + "/aiff.wav", 192000, 2, SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
                                   stereo));
    ASSERT_TRUE(tooltest::writeRaw(dir + "/mono.wav", 192000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                   mono));
    ASSERT_TRUE(tooltest::writeRaw(dir + "/pcm24.wav", 192000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24,
                                   stereo));
    ASSERT_TRUE(tooltest::writeRaw(dir + "/double.wav", 192000, 2,
                                   SF_FORMAT_WAV | SF_FORMAT_DOUBLE, stereo));
    // 4000 16-bit frames cut to 44 + 6880 bytes of data: 1720 whole frames.
    ASSERT_TRUE(tooltest::writeRaw(dir + "/truncated.wav", 192000, 2,
                                   SF_FORMAT_WAV | SF_FORMAT_PCM_16, stereo));
    // The 2 bytes beyond 6880 are half of a 4-byte frame and must not count as sample 1721. The
    // header still announces 4000, which is how the loss can be noticed.
    ASSERT_TRUE(QFile::resize(dir + "/truncated.wav", 44 + 6880 + 2));
}

TEST(IqWav, BadFilesAreRefusedWithTheirReason)
{
    QTemporaryDir dir;
    makeBadFiles(dir.path());
    for (const BadFile& bad : kBadFiles) {
        const QString path = dir.filePath(bad.name);
        IqWavReader reader;
        QString error;
        EXPECT_FALSE(reader.open(path, &error)) << bad.name;
        // The whole message is compared, so a file refused for another file's reason fails too.
        EXPECT_EQ(error, QString(bad.message).arg(path)) << bad.name;
    }
}

TEST(BadInputs, TheToolRefusesEachWithOneLineAndNoOutput)
{
    QTemporaryDir dir;
    makeBadFiles(dir.path());
    struct Case
    {
        QStringList args;
        QString message;
    };
    std::vector<Case> cases;
    // The tool runs inside dir, so the bare name is both the argument and the path quoted in the
    // message.
    for (const BadFile& bad : kBadFiles)
        cases.push_back({{"--input", bad.name}, QString(bad.message).arg(bad.name)});
    cases.push_back({{"--frequency", "100000"},
                     "frequency 100000 Hz is outside the band (-96000 .. 96000 Hz around the centre)"});
    // The edge itself is refused, not only what lies beyond it: at 192000 Hz half the rate is
    // 96000.
    cases.push_back({{"--frequency=-96000"},
                     "frequency -96000 Hz is outside the band (-96000 .. 96000 Hz around the centre)"});
    cases.push_back({{"--mode", "FMW"},
                     "unknown mode \"FMW\" (AM, SAM, DSB, LSB, USB, CW, NFM, WFM)"});
    cases.push_back({{"--filter", "5000,-5000"},
                     "filter low edge 5000 Hz must lie below its high edge -5000 Hz"});
    cases.push_back({{"--rate", "8000"},
                     "--rate must be a whole number of Hz from 48000 to 10000000"});
    cases.push_back({{"--bogus"}, "unknown option --bogus (see --help)"});
    for (const Case& c : cases) {
        QStringList args = c.args;
        // Both outputs are requested in every case, so either one left behind would show in the
        // listing.
        args << "--output" << "out.wav" << "--waterfall" << "out.png";
        // The bad files are already there, so the directory is compared with its own earlier
        // listing instead of with an empty one.
        const QStringList before = tooltest::filesIn(dir.path());
        const tooltest::ToolResult r = tooltest::runTool(args, dir.path());
        const std::string what = args.join(' ').toStdString();
        EXPECT_NE(r.exitCode, 0) << what;
        // Equality with the entire error stream also rules out a second line or a library's own
        // messages.
        EXPECT_EQ(r.err, "velmor-run: " + c.message + "\n") << what;
        EXPECT_EQ(tooltest::filesIn(dir.path()), before) << what;
    }
}

TEST(Tool, ListsTheBandWithTheOptionsThatTuneEachStation)
{
    QTemporaryDir dir;
    const tooltest::ToolResult r = tooltest::runTool({"--list"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    // The expected options are built from the station table, so a listing that drifts from the
    // band fails.
    for (const TestStation& s : TestBand::stationsFor(192000.0))
        EXPECT_TRUE(r.out.contains(QString("--mode %1 --frequency %2 --filter %3,%4")
                                       .arg(s.mode)
                                       .arg(s.offset)
                                       .arg(s.filterLow)
                                       .arg(s.filterHigh)))
            << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("no WFM station at this rate"));
    // At 1 MHz the wide station exists, and its line has to carry --rate as well, because the
    // default rate would not reach it.
    const tooltest::ToolResult wide = tooltest::runTool({"--list", "--rate=1000000"}, dir.path());
    EXPECT_TRUE(wide.out.contains("--rate 1000000 --mode WFM --frequency 200000"))
        << wide.out.toStdString();
}
