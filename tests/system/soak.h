// Shared by the system tests: sequence numbers carried exactly in constant-magnitude IQ, a
// per-thread progress record for a watchdog, a message handler that counts what the engine
// reports, and the process's resident memory.
#pragma once

#include <malloc.h>

#include "blocks/complex.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMOR_SOAK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELMOR_SOAK_SANITIZED 1
#endif
#endif
#ifndef VELMOR_SOAK_SANITIZED
#define VELMOR_SOAK_SANITIZED 0
#endif

namespace soak {

using cd = Zelvaro::complex<double>;

// Sequence numbers below 2^47, tagged with a receiver (0 or 1). The sample is (a, b) = (0.6 +
// hi 2^-40, 0.8 + lo 2^-40), which every double holds exactly, turned by j^(seq mod 4): its
// magnitude is 1 within 2^-16, so an impulse blanker never blanks it, and its spectrum is a
// tone at a quarter of the rate rather than DC.
constexpr double kStep = 1.0 / 1099511627776.0; // 2^-40
constexpr double kA = 0.6, kB = 0.8;

inline cd encode(uint64_t seq, int receiver)
{
    const uint64_t hi = ((seq >> 24) & 0x7FFFFF) | (uint64_t(receiver) << 23);
    const uint64_t lo = seq & 0xFFFFFF;
    const double a = kA + double(hi) * kStep, b = kB + double(lo) * kStep;
    switch (seq & 3) {
    case 0: return cd(a, b);
    case 1: return cd(-b, a);
    case 2: return cd(-a, -b);
    default: return cd(b, -a);
    }
}

// Inverse of encode: false for a sample that no encode gives (a blanker's zero, a corrupted
// value).
inline bool decode(const cd& s, uint64_t& seq, int& receiver)
{
    double a, b;
    uint64_t q;
    if (s.re > 0.0 && s.im > 0.0) { a = s.re; b = s.im; q = 0; }
    else if (s.re < 0.0 && s.im > 0.0) { a = s.im; b = -s.re; q = 1; }
    else if (s.re < 0.0 && s.im < 0.0) { a = -s.re; b = -s.im; q = 2; }
    else if (s.re > 0.0 && s.im < 0.0) { a = -s.im; b = s.re; q = 3; }
    else return false;
    const double ha = (a - kA) / kStep, lb = (b - kB) / kStep;
    if (!(ha >= 0.0 && ha < 16777216.0 && lb >= 0.0 && lb < 16777216.0))
        return false;
    const uint64_t hi = uint64_t(ha), lo = uint64_t(lb);
    if (double(hi) != ha || double(lo) != lb)
        return false;
    seq = ((hi & 0x7FFFFF) << 24) | lo;
    receiver = int(hi >> 23);
    return (seq & 3) == q;
}

// What one thread did last; a watchdog reads it from another thread.
struct Progress {
    explicit Progress(std::string n = std::string()) : name(std::move(n)) {}
    std::string name;
    std::atomic<uint64_t> steps{0};
    std::atomic<const char*> step{"not started"};
    void mark(const char* what)
    {
        step.store(what, std::memory_order_relaxed);
        steps.fetch_add(1, std::memory_order_relaxed);
    }
};

// Counts the engine's messages while an instance lives (one at a time), without keeping them:
// a long run must not grow with its log. Forwards nothing.
class MessageCounter
{
public:
    MessageCounter() { instance() = this; previous = qInstallMessageHandler(&MessageCounter::handler); }
    ~MessageCounter()
    {
        qInstallMessageHandler(previous);
        instance() = nullptr;
    }
    MessageCounter(const MessageCounter&) = delete;
    MessageCounter& operator=(const MessageCounter&) = delete;

    std::atomic<uint64_t> receiverSkips{0};   // "Skip bytes:" lines of a receiver thread
    std::atomic<uint64_t> receiverSkipped{0}; // the samples they name
    std::atomic<uint64_t> engineSkips{0};     // "Skip bytes:" lines of the engine thread
    std::atomic<uint64_t> callbackSkips{0};   // "Skip ... bytes" lines of callbackRx
    std::atomic<uint64_t> warnings{0};
    std::atomic<uint64_t> other{0};
    std::atomic<uint64_t> fatal{0};

    // A few distinct texts of each kind seen, for the report.
    std::vector<std::string> samples() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }

private:
    static MessageCounter*& instance()
    {
        static MessageCounter* current = nullptr;
        return current;
    }
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& msg)
    {
        MessageCounter* self = instance();
        if (!self)
            return;
        if (msg.contains(QLatin1String("Skip bytes:"))) {
            const bool receiver = msg.contains(QLatin1String("DspReceiver"));
            (receiver ? self->receiverSkips : self->engineSkips).fetch_add(1);
            if (receiver)
                self->receiverSkipped.fetch_add(
                    msg.section(QLatin1String("Skip bytes:"), 1).trimmed().toULongLong());
        } else if (msg.contains(QLatin1String("Skip")) && msg.contains(QLatin1String("callbackRx"))) {
            self->callbackSkips.fetch_add(1);
        } else if (type == QtWarningMsg || type == QtCriticalMsg) {
            self->warnings.fetch_add(1);
            self->note(msg);
        } else if (type == QtFatalMsg) {
            self->fatal.fetch_add(1);
            self->note(msg);
        } else {
            self->other.fetch_add(1);
            self->note(msg);
        }
    }
    void note(const QString& msg)
    {
        // One example per kind of line: the text with its numbers taken out.
        QString kind;
        for (const QChar c : msg)
            if (!c.isDigit() && c != QLatin1Char('-') && c != QLatin1Char('.'))
                kind.append(c);
        const std::string k = kind.left(100).toStdString();
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::string& known : seenKinds)
            if (known == k)
                return;
        if (seen.size() < 40) {
            seenKinds.push_back(k);
            seen.push_back(msg.left(200).toStdString());
        }
    }

    QtMessageHandler previous = nullptr;
    mutable std::mutex mutex;
    std::vector<std::string> seen, seenKinds;
};

// Resident memory of this process, bytes (0 when /proc is not readable).
inline uint64_t residentBytes()
{
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    unsigned long size = 0, resident = 0;
    const int got = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    return got == 2 ? uint64_t(resident) * uint64_t(sysconf(_SC_PAGESIZE)) : 0;
}

// Bytes the C library's allocator has handed out and not had back: unlike the resident size it
// does not count freed memory that the allocator keeps for reuse.
inline uint64_t heapBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return uint64_t(m.uordblks) + uint64_t(m.hblkhd);
}

// What must stay flat after warm-up. Plain builds: the bytes allocated, since the resident size
// also keeps what the allocator holds for reuse after channels come and go with kernels of
// different sizes. Sanitized builds replace the allocator: their resident size.
inline uint64_t footprint()
{
#if VELMOR_SOAK_SANITIZED
    return residentBytes();
#else
    return heapBytes();
#endif
}

} // namespace soak
