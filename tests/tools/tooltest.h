// Shared helpers of the velmor-run tests: scratch directories, WAV files written directly
// with libsndfile, and running the tool itself.
#pragma once

#include "blocks/complex.h"

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

namespace tooltest {

using cd = Zelvaro::complex<double>;

// Writes a WAV (or other container) with libsndfile: frames of channels interleaved values.
// format is a full SF_FORMAT_* word. An extra chunk with id "auxi" goes in when withChunk.
bool writeRaw(const QString& path, int rate, int channels, int format,
              const std::vector<double>& interleaved, bool withChunk = false);

// Interleaves IQ samples as left and right.
std::vector<double> interleave(const std::vector<cd>& iq);

struct ToolResult
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs velmor-run with args in dir; gives up after 60 s.
ToolResult runTool(const QStringList& args, const QString& dir);

// Names of the files in dir.
QStringList filesIn(const QString& dir);

} // namespace tooltest
