/*
 * Reads two-channel IQ recordings and writes two-channel WAV files, both through libsndfile and
 * with samples held as doubles at full scale 1.0. The reader checks format, channels, length and
 * rate in open and then streams frames in file order. The writer sends libsndfile's output through
 * five callbacks into a QSaveFile, so the target path changes only when commit succeeds. A writer
 * is used in the order open, write as often as needed, commit; one failed write makes later writes
 * and the commit fail too.
 */
#include "iqwav.h"

#include <QFileInfo>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr qint64 kChunkFrames = 4096;

// Full scale 1.0 to a 16-bit code: x 32768, rounded, clipped (NaN gives 0).
short toPcm16(double x)
{
    const double v = std::nearbyint(x * 32768.0);
    // The negated test also catches NaN, which fails every ordered comparison; v == v then tells
    // it from a low value. 0.5 gives 16384, -1.0 gives -32768, and 1.0 scales to 32768 and is held
    // at 32767.
    if (!(v > -32768.0))
        return v == v ? short(-32768) : short(0);
    return v >= 32767.0 ? short(32767) : short(v);
}

QString quoted(const QString& path)
{
    return "\"" + path + "\"";
}

// libsndfile's virtual I/O onto a QSaveFile, so the WAV is written into Qt's temporary file.
sf_count_t vioLength(void* user)
{
    return static_cast<QSaveFile*>(user)->size();
}

sf_count_t vioSeek(sf_count_t offset, int whence, void* user)
{
    QSaveFile* f = static_cast<QSaveFile*>(user);
    qint64 base = 0;
    if (whence == SEEK_CUR)
        base = f->pos();
    else if (whence == SEEK_END)
        base = f->size();
    if (!f->seek(base + offset))
        return -1;
    return f->pos();
}

sf_count_t vioRead(void* ptr, sf_count_t count, void* user)
{
    return static_cast<QSaveFile*>(user)->read(static_cast<char*>(ptr), count);
}

sf_count_t vioWrite(const void* ptr, sf_count_t count, void* user)
{
    return static_cast<QSaveFile*>(user)->write(static_cast<const char*>(ptr), count);
}

sf_count_t vioTell(void* user)
{
    return static_cast<QSaveFile*>(user)->pos();
}

} // namespace

IqWavReader::IqWavReader() = default;

IqWavReader::~IqWavReader()
{
    if (file)
        sf_close(file);
}

bool IqWavReader::open(const QString& path, QString* error)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = "cannot open " + quoted(path) + ": no such file";
        return false;
    }
    if (!info.isFile() || !info.isReadable()) {
        *error = "cannot open " + quoted(path) + ": not a readable file";
        return false;
    }
    SF_INFO sf;
    // sf_open wants format to be 0 when it opens a file for reading, so the whole structure is
    // cleared first.
    std::memset(&sf, 0, sizeof sf);
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &sf);
    if (!f) {
        if (sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT)
            *error = quoted(path) + " is not a WAV file";
        else
            *error = "cannot read " + quoted(path) + ": " + QString::fromUtf8(sf_strerror(nullptr));
        return false;
    }
    const int major = sf.format & SF_FORMAT_TYPEMASK;
    const int sub = sf.format & SF_FORMAT_SUBMASK;
    // Stays 0 unless a branch below accepts the file, so it serves both as the failure mark and as
    // the sample size for the length check.
    int bytesPerSample = 0;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX) {
        *error = quoted(path) + " is not a WAV file";
    } else if (sf.channels != 2) {
        *error = quoted(path) + " has " + QString::number(sf.channels) +
                 " channels; an IQ recording has 2 (I left, Q right)";
    } else if (sub == SF_FORMAT_PCM_16) {
        bytesPerSample = 2;
        sampleFormat = WavSampleFormat::Pcm16;
    } else if (sub == SF_FORMAT_FLOAT) {
        bytesPerSample = 4;
        sampleFormat = WavSampleFormat::Float32;
    } else {
        *error = quoted(path) +
                 " has an unsupported sample format; 16-bit PCM and 32-bit float are read";
    }
    if (bytesPerSample == 0) {
        sf_close(f);
        return false;
    }
    // libsndfile counts the frames actually present; the data chunk's own size says how many
    // the recorder meant to write. Fewer present than declared is a cut-off file.
    SF_CHUNK_INFO chunk;
    std::memset(&chunk, 0, sizeof chunk);
    std::strcpy(chunk.id, "data");
    chunk.id_size = 4;
    SF_CHUNK_ITERATOR* it = sf_get_chunk_iterator(f, &chunk);
    if (it && sf_get_chunk_size(it, &chunk) == SF_ERR_NO_ERROR) {
        // One frame is two samples: a data chunk of 400000 bytes holds 100000 frames of 16-bit PCM
        // but 50000 of 32-bit float.
        const qint64 declared = qint64(chunk.datalen) / (2 * bytesPerSample);
        if (declared > sf.frames) {
            *error = quoted(path) + " is truncated: " + QString::number(sf.frames) + " of " +
                     QString::number(declared) + " samples present";
            sf_close(f);
            return false;
        }
    }
    if (sf.samplerate <= 0) {
        *error = quoted(path) + " has no valid sample rate";
        sf_close(f);
        return false;
    }
    // The earlier handle, rate and frame count are kept until the new file has passed its checks,
    // so a failed open does not close a recording already in use.
    if (file)
        sf_close(file);
    file = f;
    sampleRate = sf.samplerate;
    frameCount = sf.frames;
    return true;
}

qint64 IqWavReader::read(Zelvaro::complex<double>* out, qint64 count)
{
    if (!file || count <= 0)
        return 0;
    // complex<double> is two doubles, re then im: the interleaved stereo layout itself.
    static_assert(sizeof(Zelvaro::complex<double>) == 2 * sizeof(double), "layout");
    // The count is in frames, so out needs room for count complex values. For 16-bit files
    // libsndfile divides by 32768 by default, so code 16384 arrives as 0.5.
    const sf_count_t got = sf_readf_double(file, reinterpret_cast<double*>(out), count);
    return got > 0 ? qint64(got) : 0;
}

StereoWavWriter::StereoWavWriter() = default;

StereoWavWriter::~StereoWavWriter()
{
    // sf_close may still write the header through the callbacks, so it has to run while target
    // exists. After commit both pointers are null and nothing happens here.
    if (file)
        sf_close(file);
    if (target)
        target->cancelWriting();
}

bool StereoWavWriter::open(const QString& path, int rate, WavSampleFormat format, QString* error)
{
    target = std::make_unique<QSaveFile>(path);
    if (!target->open(QIODevice::WriteOnly)) {
        *error = "cannot write " + quoted(path) + ": " + target->errorString();
        target.reset();
        return false;
    }
    SF_INFO sf;
    std::memset(&sf, 0, sizeof sf);
    sf.samplerate = rate;
    sf.channels = 2;
    sf.format = SF_FORMAT_WAV |
                (format == WavSampleFormat::Pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT);
    SF_VIRTUAL_IO vio = {vioLength, vioSeek, vioRead, vioWrite, vioTell};
    // libsndfile hands target.get() back to the callbacks as user, so target must outlive file.
    file = sf_open_virtual(&vio, SFM_WRITE, &sf, target.get());
    if (!file) {
        *error = "cannot write " + quoted(path) + ": " + QString::fromUtf8(sf_strerror(nullptr));
        target->cancelWriting();
        target.reset();
        return false;
    }
    pcm16 = format == WavSampleFormat::Pcm16;
    if (pcm16)
        scratch.resize(2 * kChunkFrames);
    frameCount = 0;
    failed = false;
    return true;
}

bool StereoWavWriter::write(const Zelvaro::complex<double>* samples, qint64 count)
{
    if (!file || failed)
        return false;
    if (count <= 0)
        return true;
    if (!pcm16) {
        if (sf_writef_double(file, reinterpret_cast<const double*>(samples), count) != count)
            failed = true;
        else
            frameCount += count;
        return !failed;
    }
    // Converts in blocks that fit scratch: 10000 samples go out as 4096, 4096 and 1808. A short
    // write ends the loop, and frameCount leaves out that block.
    for (qint64 done = 0; done < count && !failed;) {
        const qint64 n = std::min(kChunkFrames, count - done);
        for (qint64 i = 0; i < n; ++i) {
            scratch[2 * i] = toPcm16(samples[done + i].re);
            scratch[2 * i + 1] = toPcm16(samples[done + i].im);
        }
        if (sf_writef_short(file, scratch.data(), n) != n)
            failed = true;
        else
            frameCount += n;
        done += n;
    }
    return !failed;
}

bool StereoWavWriter::commit(QString* error)
{
    if (!file || !target) {
        *error = "no file open";
        return false;
    }
    const QString path = target->fileName();
    // Closing comes first because libsndfile completes the header sizes then; committing earlier
    // would put an unfinished WAV in place.
    sf_close(file);
    file = nullptr;
    if (failed) {
        target->cancelWriting();
        target.reset();
        *error = "cannot write " + quoted(path) + ": write failed";
        return false;
    }
    // QSaveFile remembers its own write errors, so a write that failed during sf_close makes this
    // return false and leaves an existing target as it was.
    const bool ok = target->commit();
    if (!ok)
        *error = "cannot write " + quoted(path) + ": " + target->errorString();
    target.reset();
    return ok;
}
