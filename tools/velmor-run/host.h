// The host side of velmor-run: loads the plug-in, drives one engine and one channel with the
// source's IQ and writes the audio and the waterfall.
#pragma once

#include <QString>

class IqSource;
struct RunOptions;

// Runs the whole pass on the calling thread, which must own the QCoreApplication (the
// engine's spectrum notifications arrive through its event loop). Returns the process's exit
// code; every failure has been reported as one line on standard error, and no output file is
// left behind by a failed run.
int runHost(const RunOptions& options, IqSource& source);
