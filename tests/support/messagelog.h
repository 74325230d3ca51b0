// Captures the Qt message log while an instance lives, so tests can assert on diagnostics.
#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <vector>

class MessageLog
{
public:
    struct Entry {
        QtMsgType type;
        QString text;
    };

    MessageLog();
    ~MessageLog();
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    // Every line captured so far, in order.
    std::vector<Entry> entries() const;
    // Number of captured lines that contain text (of the given type, or any type when omitted).
    int count(const QString& text) const;
    int count(QtMsgType type, const QString& text) const;
    bool contains(const QString& text) const { return count(text) > 0; }
    // Number of lines captured at all.
    int size() const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& msg);

    mutable QMutex mutex;
    std::vector<Entry> lines;
    QtMessageHandler previous;
};
