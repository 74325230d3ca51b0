#include "support/hostdoubles.h"

#include <QMutexLocker>

#include <algorithm>

void TestDspManager::registerDsp(std::shared_ptr<DspAbstract> dsp)
{
    registered.push_back(dsp.get());
    // Counts the parameter's own reference too: a caller that passes a copy and keeps its own sees
    // 2 logged. Both records come before the move, which empties dsp.
    registerUseCounts.push_back(dsp.use_count());
    active.push_back(std::move(dsp));
}

void TestDspManager::unregisterDsp(std::shared_ptr<DspAbstract> dsp)
{
    unregistered.push_back(dsp.get());
    // Read before the erase, so the reference held in active is still in the count.
    unregisterUseCounts.push_back(dsp.use_count());
    const auto it = std::find(active.begin(), active.end(), dsp);
    if (it != active.end())
        active.erase(it);
}

DspManagerAbstract* TestBridge::dspManager()
{
    ++dspManagerCalls;
    return &manager;
}

void TestBridge::setCommand(QObject* sender, Command cmd)
{
    commands.emplace_back(sender, cmd);
}

void TestBridge::setQuitApp()
{
    ++quitRequests;
}

void RecordingSink::writeAudio(Sample* samples, int count)
{
    QMutexLocker lock(&mutex);
    if (samples && count > 0)
        audio.emplace_back(samples, samples + count);
    else
        audio.emplace_back();
    countLog.push_back(count);
}

void RecordingSink::setSmeter(Real dbm)
{
    QMutexLocker lock(&mutex);
    levelLog.push_back(dbm);
}

std::vector<std::vector<RecordingSink::Sample>> RecordingSink::blocks() const
{
    QMutexLocker lock(&mutex);
    return audio;
}

std::vector<RecordingSink::Sample> RecordingSink::samples() const
{
    QMutexLocker lock(&mutex);
    std::vector<Sample> all;
    for (const auto& block : audio)
        all.insert(all.end(), block.begin(), block.end());
    return all;
}

std::vector<int> RecordingSink::counts() const
{
    QMutexLocker lock(&mutex);
    return countLog;
}

std::vector<Real> RecordingSink::levels() const
{
    QMutexLocker lock(&mutex);
    return levelLog;
}

void RecordingSink::clear()
{
    QMutexLocker lock(&mutex);
    audio.clear();
    countLog.clear();
    levelLog.clear();
}
