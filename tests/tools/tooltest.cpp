/*
 * Prepares input files for the tool's tests and runs the tool as a child process, reporting
 * failures through return values rather than test assertions.
 */
#include "tooltest.h"

#include <QFile>
#include <QProcess>

#include <sndfile.h>

#include <cstring>

namespace tooltest {

bool writeRaw(const QString& path, int rate, int channels, int format,
              const std::vector<double>& interleaved, bool withChunk)
{
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f)
        return false;
    // The chunk has to be set before the first frames are written, because libsndfile puts it in
    // the header.
    if (withChunk) {
        // Recorders put their own chunks (centre frequency, time) before the data.
        static char payload[64] = "centre 7100000 Hz";
        SF_CHUNK_INFO chunk;
        std::memset(&chunk, 0, sizeof chunk);
        std::strcpy(chunk.id, "auxi");
        chunk.id_size = 4;
        chunk.data = payload;
        chunk.datalen = sizeof payload;
        if (sf_set_chunk(f, &chunk) != SF_ERR_NO_ERROR) {
            sf_close(f);
            return false;
        }
    }
    // Integer division drops an incomplete last frame: 5 values in 2 channels give 2 frames.
    const sf_count_t frames = sf_count_t(interleaved.size()) / channels;
    const bool ok = sf_writef_double(f, interleaved.data(), frames) == frames;
    // Closing comes first in the expression so that the handle is released even after a short
    // write.
    return sf_close(f) == 0 && ok;
}

std::vector<double> interleave(const std::vector<cd>& iq)
{
    std::vector<double> v;
    v.reserve(iq.size() * 2);
    for (const cd& s : iq) {
        v.push_back(s.re);
        v.push_back(s.im);
    }
    return v;
}

ToolResult runTool(const QStringList& args, const QString& dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral(VELMOR_RUN_EXE), args);
    ToolResult r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        // Reaps the killed child before p is destroyed; exitCode keeps its default of -1.
        p.waitForFinished();
        r.err = "timed out";
        return r;
    }
    // After a crash exitCode() is not meaningful, so -1 stands in.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

QStringList filesIn(const QString& dir)
{
    // Hidden makes dot files show up too.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace tooltest
