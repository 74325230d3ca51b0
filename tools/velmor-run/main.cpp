// velmor-run: a small command-line host for the Velmor plug-in. It checks the command line and
// the input, then hands the run to the host part (host.h).
#include "host.h"
#include "iqwav.h"
#include "options.h"
#include "source.h"
#include "testband.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

namespace {

// Turns the command line into resolved options and an IqSource, then returns what runHost returns.
// Usage errors exit with 2, an input that cannot be opened with 1, and --help and --list with 0
// before an input is touched.
int fail(const QString& message, int code)
{
    std::fprintf(stderr, "velmor-run: %s\n", message.toLocal8Bit().constData());
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();

    RunOptions options;
    QString error;
    if (!parseOptions(args, &options, &error))
        return fail(error, 2);
    if (options.help) {
        std::fputs(usageText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (options.list) {
        std::fputs(TestBand(options.rate).listing().toLocal8Bit().constData(), stdout);
        return 0;
    }

    // source keeps a reference to *band or reader, so both are declared before it and destroyed
    // after it.
    std::unique_ptr<TestBand> band;
    IqWavReader reader;
    std::unique_ptr<IqSource> source;
    if (options.input.isEmpty()) {
        band = std::make_unique<TestBand>(options.rate);
        source = std::make_unique<BandSource>(*band, options.seconds);
    } else {
        if (!reader.open(options.input, &error))
            return fail(error, 1);
        source = std::make_unique<FileSource>(reader, options.seconds, options.secondsSet);
    }
    // Waits until the source exists, because a recording's rate is known only from its header;
    // band is null for a recording.
    if (!resolveOptions(&options, source->rate(), band.get(), &error))
        return fail(error, 2);
    return runHost(options, *source);
}
