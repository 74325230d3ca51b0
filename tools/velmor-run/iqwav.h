// Two-channel WAV files through libsndfile: IQ recordings in (re left, im right; 16-bit PCM
// or 32-bit float; the rate from the header; chunks other than fmt and data skipped), and
// two-channel audio or IQ out, written to a temporary file that replaces the target only when
// the writer is committed.
#pragma once

#include "blocks/complex.h"

#include <QSaveFile>
#include <QString>

#include <memory>
#include <vector>

struct sf_private_tag;

// Sample formats that the reader takes and the writer writes.
enum class WavSampleFormat { Pcm16, Float32 };

class IqWavReader
{
public:
    IqWavReader();
    ~IqWavReader();
    IqWavReader(const IqWavReader&) = delete;
    IqWavReader& operator=(const IqWavReader&) = delete;

    // Opens and checks path. On failure returns false and sets error to one line naming the
    // file and the reason: missing, unreadable, not WAV, not two channels, an unsupported
    // sample format, or a data chunk shorter than its header says (truncated).
    bool open(const QString& path, QString* error);

    double rate() const { return sampleRate; }
    // Frames (complex samples) in the file.
    qint64 frames() const { return frameCount; }
    WavSampleFormat format() const { return sampleFormat; }

    // Reads up to count samples (full scale 1.0); returns the number read, 0 at the end.
    qint64 read(Zelvaro::complex<double>* out, qint64 count);

private:
    sf_private_tag* file = nullptr;
    double sampleRate = 0.0;
    qint64 frameCount = 0;
    WavSampleFormat sampleFormat = WavSampleFormat::Pcm16;
};

class StereoWavWriter
{
public:
    StereoWavWriter();
    // Discards the temporary file unless commit succeeded.
    ~StereoWavWriter();
    StereoWavWriter(const StereoWavWriter&) = delete;
    StereoWavWriter& operator=(const StereoWavWriter&) = delete;

    // Starts a two-channel WAV at rate (Hz) in a temporary file beside path.
    bool open(const QString& path, int rate, WavSampleFormat format, QString* error);
    // Appends count samples, re as left and im as right; values outside [-1, 1] are clipped
    // in 16-bit files.
    bool write(const Zelvaro::complex<double>* samples, qint64 count);
    // Completes the file and renames it to the target path.
    bool commit(QString* error);
    qint64 written() const { return frameCount; }

private:
    std::unique_ptr<QSaveFile> target;
    sf_private_tag* file = nullptr;
    qint64 frameCount = 0;
    bool failed = false;
    bool pcm16 = false;
    // 16-bit files are converted here (x 32768, rounded, clipped), the inverse of the
    // reader's scaling; libsndfile's own conversion scales by 32767.
    std::vector<short> scratch;
};
