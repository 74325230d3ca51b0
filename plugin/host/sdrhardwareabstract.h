// A host radio's hardware link.
// Declared by the host and shared with its plug-ins; the plug-in only carries its meta-object
// code and never creates, calls or connects it.
#pragma once

#include <QObject>

class SdrHardwareAbstract : public QObject
{
    Q_OBJECT

public:
    explicit SdrHardwareAbstract(QObject* parent = nullptr) : QObject(parent) {}

signals:
    // The hardware went away.
    void disconnected();
};
