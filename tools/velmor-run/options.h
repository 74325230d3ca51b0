// velmor-run's command line: parsing, checking and the defaults that depend on the input.
#pragma once

#include <QString>
#include <QStringList>

class TestBand;

struct RunOptions
{
    QString modeName = "AM"; // as given, upper case
    int mode = 0;            // the channel's mode number: 0 AM .. 7 WFM
    bool frequencySet = false;
    double frequency = 0.0; // tuning offset from the centre, Hz
    bool filterSet = false;
    double filterLow = -5000.0; // channel filter edges, Hz
    double filterHigh = 5000.0;
    bool secondsSet = false;
    double seconds = 5.0; // built-in band: length; --input: at most this much of the file
    double volume = 0.0;  // the channel's volume setting, dB
    int agc = 1;          // the channel's AGC mode: 0 off, 1..4 decay 800, 400, 200, 100 ms
    bool notch = false;
    QString input;
    QString output = "velmor-run.wav";
    QString waterfall;
    QString plugin; // empty: the plug-in built beside the tool
    bool rateSet = false;
    double rate = 192000.0; // built-in band only
    bool realtime = false;
    bool list = false;
    bool help = false;
};

// The audio rate of the run, Hz.
constexpr double kAudioRate = 48000.0;

// Parses args (without the program name). False with a one-line error for an unknown option,
// a missing or malformed value, an unknown mode or AGC mode, or a value out of its range.
bool parseOptions(const QStringList& args, RunOptions* options, QString* error);

// Completes the options once the input rate is known: the tuning of the built-in band's
// station for the mode when no frequency was given (band may be null for a file input), the
// mode's usual filter when none was given. False with a one-line error when the frequency lies
// outside the band.
bool resolveOptions(RunOptions* options, double inputRate, const TestBand* band, QString* error);

// The band the waterfall marks for the resolved options, Hz from the centre.
void tunedBand(const RunOptions& options, double* lowHz, double* highHz);

// The --help text.
QString usageText();
