/*
 * Captures Qt messages while an object lives. Qt takes a plain function as its handler, so the
 * static handler finds the object through one atomic pointer; the newest instance is the one that
 * receives lines. Captured messages are not forwarded to the previous handler.
 */
#include "support/messagelog.h"

#include <QMutexLocker>

#include <atomic>

namespace {
std::atomic<MessageLog*> active{nullptr};
}

MessageLog::MessageLog()
{
    // Published before the handler is installed, so the first message finds its log; the
    // destructor undoes both in reverse order.
    active.store(this);
    previous = qInstallMessageHandler(&MessageLog::handler);
}

MessageLog::~MessageLog()
{
    qInstallMessageHandler(previous);
    active.store(nullptr);
}

void MessageLog::handler(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    MessageLog* log = active.load();
    if (!log)
        return;
    QMutexLocker lock(&log->mutex);
    log->lines.push_back({type, msg});
}

std::vector<MessageLog::Entry> MessageLog::entries() const
{
    QMutexLocker lock(&mutex);
    return lines;
}

int MessageLog::count(const QString& text) const
{
    QMutexLocker lock(&mutex);
    int n = 0;
    for (const Entry& e : lines)
        n += e.text.contains(text) ? 1 : 0;
    return n;
}

int MessageLog::count(QtMsgType type, const QString& text) const
{
    QMutexLocker lock(&mutex);
    int n = 0;
    for (const Entry& e : lines)
        n += (e.type == type && e.text.contains(text)) ? 1 : 0;
    return n;
}

int MessageLog::size() const
{
    QMutexLocker lock(&mutex);
    return static_cast<int>(lines.size());
}

void MessageLog::clear()
{
    QMutexLocker lock(&mutex);
    lines.clear();
}
