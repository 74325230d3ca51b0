// The host part of velmor-run: what a host program does with the plug-in, and nothing more.
// It loads the plug-in file, hands it a bridge and a DSP manager of its own, creates an engine
// with one receiver and one transmitter and one channel, pushes the source's IQ through the
// driver callback from a driver thread, runs the channel's process on a thread of its own,
// collects the audio through its sink and the spectra on spectrumRxChanged, and writes the
// audio WAV and the waterfall once the run is complete.
#include "host.h"

#include "audioqueue.h"
#include "iqwav.h"
#include "options.h"
#include "source.h"
#include "waterfall.h"

#include "engine/host/dspchannelabstract.h"
#include "engine/host/velmorabstract.h"
#include "plugin/host/bridgeabstract.h"
#include "plugin/host/channelsinkabstract.h"
#include "plugin/host/dspabstract.h"
#include "plugin/host/dspmanagerabstract.h"
#include "plugin/host/pluginabstract.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPluginLoader>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Sample = Zelvaro::complex<double>;

// FFT size of the engine's spectra: the waterfall's width in pixels.
constexpr int kSpectrumSize = 2048;

int fail(const QString& message)
{
    std::fprintf(stderr, "velmor-run: %s\n", message.toLocal8Bit().constData());
    return 1;
}

// Blocks the engine's threads refused ("Skip bytes:" lines of the engine loop and the receiver
// thread). The driver callback's own refusals are counted from its result, so its "Skip" line
// is only swallowed here.
std::atomic<long> skippedBlocks{0};
QtMessageHandler previousHandler = nullptr;
// Set while the plug-in is unloaded: its entry object's destructor finalizes once more and
// says that the bridge is already gone, which is expected after the host's own finalize.
bool unloading = false;

void countingHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (unloading && text.contains("Pointer pBridge is null"))
        return;
    if (text.contains("Skip bytes:")) {
        skippedBlocks.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (type == QtDebugMsg && text.contains(" Skip "))
        return;
    if (previousHandler)
        previousHandler(type, context, text);
}

// The host's DSP registry: keeps what the plug-in registers until it withdraws it.
class RunDspManager : public DspManagerAbstract
{
public:
    void registerDsp(std::shared_ptr<DspAbstract> dsp) override
    {
        if (dsp)
            factories.push_back(std::move(dsp));
    }
    void unregisterDsp(std::shared_ptr<DspAbstract> dsp) override
    {
        factories.erase(std::remove(factories.begin(), factories.end(), dsp), factories.end());
    }
    std::vector<std::shared_ptr<DspAbstract>> factories;
};

class RunBridge : public BridgeAbstract
{
public:
    DspManagerAbstract* dspManager() override { return &manager; }
    RunDspManager manager;
};

// Takes the channel's audio on the process thread: into the preallocated queue, and the
// S-meter range. Allocates nothing and never waits.
class RunSink : public ChannelSinkAbstract
{
public:
    explicit RunSink(int64_t capacity) : queue(capacity) {}

    void writeAudio(Sample* samples, int count) override
    {
        if (samples && count > 0 && !queue.push(samples, count))
            dropped.fetch_add(1, std::memory_order_relaxed);
    }
    void setSmeter(Real dbm) override
    {
        if (!std::isfinite(dbm))
            return;
        // The process thread writes these; they are read after it has been joined.
        lowest = std::min(lowest, dbm);
        highest = std::max(highest, dbm);
        levels = true;
    }

    AudioQueue queue;
    std::atomic<long> dropped{0};
    double lowest = 1e300;
    double highest = -1e300;
    bool levels = false;
};

QString defaultPluginPath()
{
#ifdef VELMOR_PLUGIN_FILE
    if (QFile::exists(QStringLiteral(VELMOR_PLUGIN_FILE)))
        return QStringLiteral(VELMOR_PLUGIN_FILE);
#endif
    return QDir(QCoreApplication::applicationDirPath()).filePath("../../plugin/libvelmor.so");
}

} // namespace

// Reads the engine's spectra on spectrumRxChanged, on the thread that created the engine.
class SpectrumReader : public QObject
{
    Q_OBJECT

public:
    SpectrumReader(VelmorAbstract* engine, Waterfall* waterfall)
        : engine(engine), waterfall(waterfall), row(size_t(kSpectrumSize))
    {
    }

public slots:
    void onSpectrum(int receiver)
    {
        if (receiver != 0 || engine->spectrumSize() != kSpectrumSize)
            return;
        engine->readSpectrumRx(0, row.data(), kSpectrumSize);
        waterfall->addRow(row.data(), kSpectrumSize);
    }

private:
    VelmorAbstract* engine;
    Waterfall* waterfall;
    std::vector<float> row;
};

int runHost(const RunOptions& options, IqSource& source)
{
    const double rate = source.rate();
    const int64_t totalIn = source.total();
    const int64_t expectedAudio = int64_t(std::llround(double(totalIn) * kAudioRate / rate));

    // Outputs first: a target that cannot be written fails before the run.
    StereoWavWriter audioFile;
    QString error;
    if (!audioFile.open(options.output, int(kAudioRate), WavSampleFormat::Pcm16, &error))
        return fail(error);
    Waterfall waterfall(kSpectrumSize, rate);
    double markLow = 0.0, markHigh = 0.0;
    tunedBand(options, &markLow, &markHigh);
    waterfall.setTunedBand(markLow, markHigh);

    const QString pluginPath = options.plugin.isEmpty() ? defaultPluginPath() : options.plugin;
    QPluginLoader loader(pluginPath);
    if (!loader.load())
        return fail("cannot load the plug-in \"" + pluginPath + "\": " + loader.errorString());
    PluginAbstract* plugin = qobject_cast<PluginAbstract*>(loader.instance());
    if (!plugin) {
        loader.unload();
        return fail("\"" + pluginPath + "\" is not a Velmor plug-in");
    }
    previousHandler = qInstallMessageHandler(countingHandler);
    RunBridge bridge;
    std::shared_ptr<DspAbstract> factory;
    // Withdraws the factory, drops the host's references and unloads the library.
    auto unloadPlugin = [&] {
        factory.reset();
        plugin->finalize();
        bridge.manager.factories.clear();
        unloading = true;
        loader.unload();
        unloading = false;
        qInstallMessageHandler(previousHandler);
    };
    plugin->initialize(&bridge);
    if (bridge.manager.factories.empty()) {
        unloadPlugin();
        return fail("the plug-in \"" + pluginPath + "\" registered no DSP factory");
    }
    factory = bridge.manager.factories.front();

    VelmorAbstract* engine = factory->createVelmor();
    DspChannelAbstract* channel = engine ? factory->createChannel() : nullptr;
    if (!engine || !channel) {
        delete engine;
        unloadPlugin();
        return fail(QString("the plug-in \"%1\" created no %2")
                        .arg(pluginPath, engine ? "channel" : "engine"));
    }

    engine->setReceivers(1);
    engine->setTransmitters(1);
    engine->setSrcSampleRate(0, rate);
    engine->setDstSampleRate(0, kAudioRate);
    engine->setTxSampleRate(kAudioRate);
    engine->setSpectrumSize(kSpectrumSize);

    engine->addChannel(channel, 0); // hands the channel the receiver's rates
    channel->setMode(options.mode);
    channel->setFilter(options.filterLow, options.filterHigh);
    channel->setFrequency(options.frequency);
    channel->setAgcMode(options.agc);
    channel->setVolume(options.volume);
    channel->setAutoNotch(options.notch);

    // Two seconds of audio between the sink and the file writer.
    RunSink sink(int64_t(2 * kAudioRate));
    SpectrumReader reader(engine, &waterfall);
    QObject::connect(engine, SIGNAL(spectrumRxChanged(int)), &reader, SLOT(onSpectrum(int)));

    channel->start(&sink);
    engine->start();

    std::atomic<bool> driverDone{false};
    std::atomic<bool> processStop{false};
    std::atomic<long> refused{0};
    std::atomic<int64_t> pushedIn{0};
    // At most this much input ahead of the audio when not paced: well inside the engine's and
    // the channel's buffers, so nothing is dropped for speed.
    const int64_t aheadLimit = std::min<int64_t>(int64_t(rate / 4), 500000);
    const int blockSize = int(std::min<double>(65536.0, std::max(1024.0, rate / 100.0)));

    QElapsedTimer clock;
    clock.start();

    std::thread driver([&] {
        std::vector<Sample> block(static_cast<size_t>(blockSize));
        const auto start = std::chrono::steady_clock::now();
        int64_t done = 0;
        auto lastProgress = start;
        int64_t lastAudio = 0;
        for (;;) {
            const int64_t n = source.read(block.data(), blockSize);
            if (n <= 0)
                break;
            if (options.realtime) {
                std::this_thread::sleep_until(
                    start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(double(done) / rate)));
            } else {
                // Wait for the audio to catch up, unless it has stopped moving.
                for (;;) {
                    const int64_t audio = sink.queue.pushed();
                    const int64_t taken = int64_t(double(audio) * rate / kAudioRate);
                    const auto now = std::chrono::steady_clock::now();
                    if (audio != lastAudio) {
                        lastAudio = audio;
                        lastProgress = now;
                    }
                    if (done - taken < aheadLimit || now - lastProgress > std::chrono::seconds(1))
                        break;
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                }
            }
            if (!engine->callbackRx(block.data(), nullptr, int(n), 0))
                refused.fetch_add(1, std::memory_order_relaxed);
            done += n;
            pushedIn.store(done, std::memory_order_release);
        }
        driverDone.store(true, std::memory_order_release);
    });

    std::thread processor([&] {
        while (!processStop.load(std::memory_order_acquire)) {
            channel->process();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        channel->process();
    });

    // The event loop delivers the spectra; a timer drains the audio into the file, shows the
    // progress and ends the run once the audio is complete or has stopped coming.
    const bool terminal = isatty(STDERR_FILENO);
    std::vector<Sample> chunk(8192);
    bool writeFailed = false;
    auto drain = [&] {
        for (int64_t n; (n = sink.queue.pop(chunk.data(), int64_t(chunk.size()))) > 0;)
            writeFailed = !audioFile.write(chunk.data(), n) || writeFailed;
    };
    int64_t lastAudio = -1;
    QElapsedTimer stall;
    stall.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        drain();
        const int64_t audio = sink.queue.pushed();
        if (audio != lastAudio) {
            lastAudio = audio;
            stall.restart();
        }
        if (terminal) {
            const double elapsed = std::max(1e-3, clock.elapsed() / 1000.0);
            const double doneSeconds = double(pushedIn.load()) / rate;
            std::fprintf(stderr, "\r%.1f of %.1f s, %.1fx real time ", doneSeconds,
                         double(totalIn) / rate, doneSeconds / elapsed);
        }
        if (driverDone.load(std::memory_order_acquire) &&
            (audio >= expectedAudio || stall.elapsed() > 1000))
            QCoreApplication::quit();
    });
    tick.start(50);
    QCoreApplication::exec();
    tick.stop();
    if (terminal)
        std::fprintf(stderr, "\n");

    driver.join();
    engine->stop();
    processStop.store(true, std::memory_order_release);
    processor.join();
    channel->stop();
    engine->removeChannel(channel);
    drain();
    const double seconds = clock.elapsed() / 1000.0;

    delete channel;
    delete engine;
    unloadPlugin();

    if (writeFailed)
        return fail("cannot write \"" + options.output + "\"");
    if (!options.waterfall.isEmpty() && !waterfall.write(options.waterfall, &error))
        return fail(error);
    if (!audioFile.commit(&error))
        return fail(error);

    const long dropped = refused.load() + skippedBlocks.load() + sink.dropped.load();
    const double inSeconds = double(totalIn) / rate;
    QString summary = QString("velmor-run: %1 samples in, %2 s audio out")
                          .arg(totalIn)
                          .arg(double(audioFile.written()) / kAudioRate, 0, 'f', 2);
    if (sink.levels)
        summary += QString(", S-meter %1 .. %2 dB").arg(sink.lowest, 0, 'f', 1).arg(sink.highest, 0, 'f', 1);
    else
        summary += ", no S-meter level";
    summary += QString(", %1 blocks dropped, %2x real time").arg(dropped).arg(inSeconds / std::max(1e-3, seconds), 0, 'f', 1);
    if (!options.waterfall.isEmpty())
        summary += QString(", waterfall %1 .. %2 Hz in %3 x %4 pixels")
                       .arg(-rate / 2, 0, 'f', 0)
                       .arg(rate / 2, 0, 'f', 0)
                       .arg(waterfall.bins())
                       .arg(waterfall.rows() * waterfall.rowHeight());
    std::printf("%s\n", summary.toLocal8Bit().constData());
    return 0;
}

#include "host.moc"
