// libFuzzer target: one channel driven by the input as a sequence of operations: every
// setter with arbitrary values (raw doubles, so NaN, infinities, denormals and extremes too),
// process on arbitrary IQ, transmit on arbitrary audio with arbitrary counts, start, stop,
// resets and a transmit buffer that comes and goes. Besides the sanitizers' own checks, every
// audio sample the sink receives and every transmit sample must be finite and within [-1, 1].
//
// The channel lives across inputs (building one costs more than most runs); each input starts
// from the same sane settings (192 kHz in, 48 kHz out, AM), restarted, so it runs the same way
// alone.
#include "engine/dspchannel.h"
#include "plugin/host/channelsinkabstract.h"

#include <QtGlobal>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

using cd = Zelvaro::complex<double>;

bool audible(const cd& s)
{
    return std::isfinite(s.re) && std::isfinite(s.im) && std::fabs(s.re) <= 1.0
        && std::fabs(s.im) <= 1.0;
}

[[noreturn]] void fail(const char* what, int index, const cd& s)
{
    std::fprintf(stderr, "channel fuzz: %s at %d: (%g, %g)\n", what, index, s.re, s.im);
    std::abort();
}

class CheckingSink : public ChannelSinkAbstract
{
public:
    void writeAudio(cd* samples, int count) override
    {
        if (count < 0 || count > 16384 || (count > 0 && !samples)) {
            std::fprintf(stderr, "channel fuzz: writeAudio count %d\n", count);
            std::abort();
        }
        for (int i = 0; i < count; ++i)
            if (!audible(samples[i]))
                fail("audio out of range", i, samples[i]);
    }
    void setSmeter(Real) override {}
};

// The input, read front to back; past its end every read gives zeros.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool more() const { return at < size; }
    template <typename T>
    T take()
    {
        T v{};
        const size_t n = std::min(sizeof(T), size - at);
        std::memcpy(&v, data + at, n);
        at += n;
        return v;
    }
    // A double: mostly one of the values that break things, else raw bits.
    double value()
    {
        static const double special[] = {0.0, -0.0, 1.0, -1.0, 0.1, 48000.0, 44100.0, 192000.0,
            2400000.0, 39062.5, 1e300, -1e300, std::numeric_limits<double>::max(),
            std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
            std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(), 700.0, -3000.0, 3000.0, 1e9, -59.9, 120.0};
        const uint8_t k = take<uint8_t>();
        if (k < 2 * sizeof(special) / sizeof(special[0]))
            return special[k / 2];
        return take<double>();
    }
    int integer()
    {
        static const int special[] = {0, 1, 4, 6, 7, 9, 10, -1, std::numeric_limits<int>::min(),
            std::numeric_limits<int>::max()};
        const uint8_t k = take<uint8_t>();
        if (k < 200)
            return special[k % 10];
        return take<int32_t>();
    }
};

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

struct Harness {
    std::unique_ptr<DspChannel> channel;
    SmartBufferEvent txBuffer{131072};
    CheckingSink sink;
    std::vector<cd> block = std::vector<cd>(65536);
    std::vector<cd> pulled = std::vector<cd>(131072);

    Harness()
    {
        qInstallMessageHandler(quiet);
        channel.reset(new DspChannel);
    }

    // Sane settings, the transmit buffer attached, restarted.
    void reset()
    {
        DspChannel& ch = *channel;
        ch.stop();
        ch.setSrcSampleRate(192000.0);
        ch.setDstSampleRate(48000.0);
        ch.setMode(0);
        ch.setAgcMode(1);
        ch.setAgcLevel(-40.0);
        ch.setAgcMaxGain(120.0);
        ch.setAutoNotch(false);
        ch.setVolume(0.0);
        ch.setFrequency(0.0);
        ch.setFilter(-5000.0, 5000.0);
        ch.setCwPitch(700.0);
        ch.setTxBuffer(&txBuffer);
        ch.setTxLatency(50);
        ch.resetTx();
        ch.start(&sink);
    }

    // Empties the transmit buffer and checks every sample.
    void pull()
    {
        const uint n = 131072;
        txBuffer.read(pulled.data(), n);
        for (uint i = 0; i < n; ++i)
            if (!audible(pulled[i]))
                fail("transmit out of range", int(i), pulled[i]);
    }

    // n samples of IQ or audio from the input: raw doubles or 16-bit parts.
    int samples(Reader& in, uint32_t n)
    {
        n = std::min<uint32_t>(n, uint32_t(block.size()));
        const bool raw = in.take<uint8_t>() & 1;
        for (uint32_t i = 0; i < n; ++i) {
            if (raw) {
                block[i].re = in.take<double>();
                block[i].im = in.take<double>();
            } else {
                block[i].re = in.take<int16_t>() / 32768.0;
                block[i].im = in.take<int16_t>() / 32768.0;
            }
        }
        return int(n);
    }

    void run(Reader& in)
    {
        DspChannel& ch = *channel;
        while (in.more()) {
            switch (in.take<uint8_t>() % 24) {
            case 0: ch.setSrcSampleRate(in.value()); break;
            case 1: ch.setDstSampleRate(in.value()); break;
            case 2: ch.setTxSampleRate(in.value()); break;
            case 3: ch.setMode(in.integer()); break;
            case 4: ch.setAgcLevel(in.value()); break;
            case 5: ch.setAgcMaxGain(in.value()); break;
            case 6: ch.setAgcEnabled(in.take<uint8_t>() & 1); break;
            case 7: ch.setAgcMode(in.integer()); break;
            case 8: ch.setAutoNotch(in.take<uint8_t>() & 1); break;
            case 9: ch.setVolume(in.value()); break;
            case 10: ch.setFrequency(in.value()); break;
            case 11: {
                const double low = in.value();
                ch.setFilter(low, in.value());
                break;
            }
            case 12: ch.setCwPitch(in.value()); break;
            case 13: ch.setTxLatency(in.take<uint16_t>()); break;
            case 14: ch.resetTx(); break;
            case 15: ch.setTxBuffer(in.take<uint8_t>() & 1 ? &txBuffer : nullptr); break;
            case 16: ch.stop(); break;
            case 17: ch.start(in.take<uint8_t>() & 1 ? &sink : nullptr); break;
            case 18:
            case 19:
            case 20: {
                // process on IQ: up to 65,536 samples through the input ring.
                const int n = samples(in, in.take<uint16_t>());
                ch.inputBuffer()->write(block.data(), uint(n));
                ch.process();
                break;
            }
            case 21:
            case 22: {
                // transmit: a count that may be negative or longer than the block.
                const int16_t c = in.take<int16_t>();
                const int n = samples(in, uint32_t(c < 0 ? 0 : c));
                const uint8_t how = in.take<uint8_t>();
                if (how == 0)
                    ch.transmit(nullptr, c);
                else if (how == 1)
                    ch.transmit(block.data(), c < 0 ? c : std::numeric_limits<int>::min());
                else
                    ch.transmit(block.data(), c < 0 ? int(c) : n);
                pull();
                break;
            }
            default:
                (void)ch.srcSampleRate();
                (void)ch.txSampleRate();
                (void)ch.autoNotch();
                (void)ch.iqBuffer();
                pull();
                break;
            }
        }
        ch.process();
        pull();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Harness harness;
    harness.reset();
    Reader in{data, size};
    harness.run(in);
    return 0;
}
