/*
 * Turns the argument list into a RunOptions in two steps. parseOptions checks values as it reads
 * them, and resolveOptions then fills in the tuning and filter that depend on the mode and the
 * input. Both report failure as false with one line in error, and the options may then be partly
 * filled. tunedBand expects options that have been through both.
 */
#include "options.h"

#include "testband.h"

#include <cmath>

namespace {

// The index is the mode number that defaultFilter, resolveOptions and tunedBand test for, so the
// order is fixed, and the search in parseOptions relies on there being 8 entries.
const char* const kModes[] = {"AM", "SAM", "DSB", "LSB", "USB", "CW", "NFM", "WFM"};

// The filter each mode usually runs with, Hz.
void defaultFilter(int mode, double* low, double* high)
{
    switch (mode) {
    case 3: *low = -3000; *high = -100; break;
    case 4: *low = 100; *high = 3000; break;
    case 5: *low = -250; *high = 250; break;
    case 6: *low = -6000; *high = 6000; break;
    // Modes 0, 1, 2 and 7 land here. For 7 the edges have no effect on the marked band, since
    // tunedBand ignores them.
    default: *low = -5000; *high = 5000; break;
    }
}

bool number(const QString& name, const QString& text, double* value, QString* error)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) {
        *error = "option --" + name + " needs a number, not \"" + text + "\"";
        return false;
    }
    *value = v;
    return true;
}

bool agcMode(const QString& text, int* mode, QString* error)
{
    static const char* const names[] = {"OFF", "SLOW", "MEDIUM", "FAST", "FASTEST"};
    const QString t = text.trimmed().toUpper();
    for (int i = 0; i < 5; ++i) {
        // The position in names is the AGC number, so "fast" and "3" both give 3.
        if (t == names[i] || t == QString::number(i)) {
            *mode = i;
            return true;
        }
    }
    *error = "unknown AGC mode \"" + text + "\" (off, slow, medium, fast, fastest or 0..4)";
    return false;
}

} // namespace

bool parseOptions(const QStringList& args, RunOptions* o, QString* error)
{
    // A name added here needs its own branch in the chain below: one without a branch is taken as
    // a file name and ends up in plugin.
    static const QStringList valued = {"mode",   "frequency", "filter", "seconds",
                                       "volume", "agc",       "input",  "output",
                                       "waterfall", "plugin", "rate"};
    static const QStringList flags = {"notch", "realtime", "list", "help"};
    for (int i = 0; i < args.size(); ++i) {
        const QString arg = args[i];
        if (arg == "-h") {
            o->help = true;
            continue;
        }
        // Catches plain words, single-dash options other than -h, and a bare "--", which has no
        // name after it.
        if (!arg.startsWith("--") || arg.size() == 2) {
            *error = "unexpected argument \"" + arg + "\" (see --help)";
            return false;
        }
        QString name = arg.mid(2);
        QString value;
        bool hasValue = false;
        // Only the first = separates, so --input=a=b.wav gives the value a=b.wav.
        const int eq = name.indexOf('=');
        if (eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            hasValue = true;
        }
        if (flags.contains(name)) {
            if (hasValue) {
                *error = "option --" + name + " takes no value";
                return false;
            }
            if (name == "notch")
                o->notch = true;
            else if (name == "realtime")
                o->realtime = true;
            else if (name == "list")
                o->list = true;
            else
                o->help = true;
            continue;
        }
        if (!valued.contains(name)) {
            *error = "unknown option --" + name + " (see --help)";
            return false;
        }
        // The next argument is the value whatever it looks like, so negative numbers such as
        // "--filter -5000,5000" work.
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                *error = "option --" + name + " needs a value";
                return false;
            }
            // Advancing i here keeps the loop from reading the value as an option of its own.
            value = args[++i];
        }
        if (name == "mode") {
            const QString m = value.trimmed().toUpper();
            int found = -1;
            for (int k = 0; k < 8; ++k)
                if (m == kModes[k])
                    found = k;
            if (found < 0) {
                *error = "unknown mode \"" + value + "\" (AM, SAM, DSB, LSB, USB, CW, NFM, WFM)";
                return false;
            }
            o->mode = found;
            o->modeName = m;
        } else if (name == "frequency") {
            if (!number(name, value, &o->frequency, error))
                return false;
            o->frequencySet = true;
        } else if (name == "filter") {
            const QStringList edges = value.split(',');
            // "100,3000" splits into two parts; "100" gives one and "1,2,3" three, and both are
            // refused.
            if (edges.size() != 2) {
                *error = "option --filter needs LOW,HIGH in Hz, not \"" + value + "\"";
                return false;
            }
            if (!number(name, edges[0], &o->filterLow, error) ||
                !number(name, edges[1], &o->filterHigh, error))
                return false;
            if (o->filterLow >= o->filterHigh) {
                *error = "filter low edge " + QString::number(o->filterLow) +
                         " Hz must lie below its high edge " + QString::number(o->filterHigh) +
                         " Hz";
                return false;
            }
            if (std::fabs(o->filterLow) > kAudioRate / 2 || std::fabs(o->filterHigh) > kAudioRate / 2) {
                *error = "filter edges must lie within -24000 .. 24000 Hz (the audio band)";
                return false;
            }
            o->filterSet = true;
        } else if (name == "seconds") {
            if (!number(name, value, &o->seconds, error))
                return false;
            // The upper limit is one day; at the highest --rate of 10000000 that is 8.64e11
            // samples, far inside the 64-bit counts the sources use.
            if (o->seconds <= 0.0 || o->seconds > 86400.0) {
                *error = "--seconds must be above 0 and at most 86400";
                return false;
            }
            o->secondsSet = true;
        } else if (name == "volume") {
            if (!number(name, value, &o->volume, error))
                return false;
        } else if (name == "agc") {
            if (!agcMode(value, &o->agc, error))
                return false;
        } else if (name == "rate") {
            // The rate must also be whole, because TestBand::cycles keeps the phase exact with
            // integer arithmetic only for whole rates; 192000.5 is refused.
            if (!number(name, value, &o->rate, error))
                return false;
            // The channel needs an input rate at or above the audio rate.
            if (o->rate < kAudioRate || o->rate > 10e6 || o->rate != std::floor(o->rate)) {
                *error = "--rate must be a whole number of Hz from 48000 to 10000000";
                return false;
            }
            o->rateSet = true;
        } else if (value.isEmpty()) {
            *error = "option --" + name + " needs a file name";
            return false;
        } else if (name == "input") {
            o->input = value;
        } else if (name == "output") {
            o->output = value;
        } else if (name == "waterfall") {
            o->waterfall = value;
        } else {
            o->plugin = value;
        }
    }
    // Checked after the loop so that the order of --rate and --input does not matter.
    if (o->rateSet && !o->input.isEmpty()) {
        *error = "--rate applies to the built-in band; a file's rate comes from its header";
        return false;
    }
    return true;
}

bool resolveOptions(RunOptions* o, double inputRate, const TestBand* band, QString* error)
{
    if (!o->frequencySet) {
        o->frequency = 0.0;
        // A recording has no known stations, so band is null and the tuning stays at the centre,
        // 0.
        if (band) {
            TestStation::Family family = TestStation::Am;
            switch (o->mode) {
            case 3: case 4: family = TestStation::Ssb; break;
            case 5: family = TestStation::Cw; break;
            case 6: family = TestStation::Nfm; break;
            case 7: family = TestStation::Wfm; break;
            default: break;
            }
            // A band below the wide FM minimum rate has no such station; station then returns null
            // and the frequency stays 0.
            if (const TestStation* s = band->station(family))
                o->frequency = s->offset;
        }
    }
    // The comparison is strict: at an input rate of 192000 Hz, 95999 passes and 96000 does not.
    // Written as a negation it also refuses NaN.
    if (!(std::fabs(o->frequency) < inputRate / 2.0)) {
        *error = "frequency " + QString::number(o->frequency, 'f', 0) +
                 " Hz is outside the band (" + QString::number(-inputRate / 2.0, 'f', 0) +
                 " .. " + QString::number(inputRate / 2.0, 'f', 0) + " Hz around the centre)";
        return false;
    }
    // Without --filter the initial -5000 .. 5000 is replaced to suit the mode, for example by 100
    // .. 3000 for USB.
    if (!o->filterSet)
        defaultFilter(o->mode, &o->filterLow, &o->filterHigh);
    return true;
}

// Adds the filter edges to the tuning, so USB at 20000 Hz with its usual filter gives 20100 ..
// 23000. The result is not held inside the input band.
void tunedBand(const RunOptions& o, double* lowHz, double* highHz)
{
    if (o.mode == 7) {
        // Wide FM runs without the channel filter: mark the occupied band of a broadcast.
        *lowHz = o.frequency - 90000.0;
        *highHz = o.frequency + 90000.0;
    } else {
        *lowHz = o.frequency + o.filterLow;
        *highHz = o.frequency + o.filterHigh;
    }
}

// The defaults named in the text repeat the RunOptions initialisers by hand, so a changed
// initialiser has to be changed here as well.
QString usageText()
{
    return QStringLiteral(
        "Usage: velmor-run [options]\n"
        "Runs the Velmor plug-in as a host does: IQ in, demodulated audio and spectra out.\n"
        "With no --input it demodulates a built-in test band (see --list).\n"
        "\n"
        "  --mode AM|SAM|DSB|LSB|USB|CW|NFM|WFM   demodulation mode (default AM)\n"
        "  --frequency HZ      tuning offset from the centre (default: the band's station\n"
        "                      for the mode; 0 with --input)\n"
        "  --filter LOW,HIGH   channel filter edges in Hz (default: the mode's usual band)\n"
        "  --seconds N         length of the run (default 5; with --input: the whole file)\n"
        "  --volume DB         channel volume setting (default 0)\n"
        "  --agc MODE          off, slow, medium, fast, fastest or 0..4 (default slow)\n"
        "  --notch             switch the automatic notch on\n"
        "  --input FILE        a two-channel IQ WAV (16-bit PCM or 32-bit float)\n"
        "  --output FILE.wav   48 kHz audio, re and im as left and right (default velmor-run.wav)\n"
        "  --waterfall FILE.png  the run's spectra as a waterfall picture\n"
        "  --rate HZ           sample rate of the built-in band (default 192000)\n"
        "  --realtime          pace the input at its rate (default: as fast as it is taken)\n"
        "  --plugin FILE       the plug-in library (default: the one built beside this tool)\n"
        "  --list              list the built-in band's stations and exit\n"
        "  --help              this text\n");
}
