// Where the driver thread takes its IQ from: the built-in test band or a WAV recording.
#pragma once

#include "iqwav.h"
#include "testband.h"

#include <algorithm>
#include <cmath>

class IqSource
{
public:
    virtual ~IqSource() = default;
    // Input rate, Hz.
    virtual double rate() const = 0;
    // Samples the run will take in all.
    virtual qint64 total() const = 0;
    // Fills up to count samples; returns how many, 0 at the end.
    virtual qint64 read(Zelvaro::complex<double>* out, qint64 count) = 0;
};

// The test band for a fixed number of seconds.
class BandSource : public IqSource
{
public:
    BandSource(TestBand& band, double seconds)
        : band(band), length(qint64(std::llround(seconds * band.rate())))
    {
    }
    double rate() const override { return band.rate(); }
    qint64 total() const override { return length; }
    qint64 read(Zelvaro::complex<double>* out, qint64 count) override
    {
        const qint64 n = std::max<qint64>(0, std::min(count, length - done));
        band.generate(out, int(n));
        done += n;
        return n;
    }

private:
    TestBand& band;
    qint64 length;
    qint64 done = 0;
};

// An opened recording, whole or its first seconds.
class FileSource : public IqSource
{
public:
    FileSource(IqWavReader& reader, double seconds, bool limit)
        : reader(reader),
          length(limit ? std::min(reader.frames(), qint64(std::llround(seconds * reader.rate())))
                       : reader.frames())
    {
    }
    double rate() const override { return reader.rate(); }
    qint64 total() const override { return length; }
    qint64 read(Zelvaro::complex<double>* out, qint64 count) override
    {
        const qint64 n = reader.read(out, std::max<qint64>(0, std::min(count, length - done)));
        done += n;
        return n;
    }

private:
    IqWavReader& reader;
    qint64 length;
    qint64 done = 0;
};
