// A host network client's worker thread.
// Declared by the host and shared with its plug-ins; the plug-in only carries its meta-object
// code and never creates, calls or connects it.
#pragma once

#include <QThread>

class ClientAbstract : public QThread
{
    Q_OBJECT

public:
    explicit ClientAbstract(QObject* parent = nullptr) : QThread(parent) {}
};
