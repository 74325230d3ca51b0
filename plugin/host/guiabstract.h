// A host window.
// Declared by the host and shared with its plug-ins; the plug-in only carries its meta-object
// code and never creates, calls or connects it.
#pragma once

#include "plugin/host/sdrdeviceinfoabstract.h"

#include <QList>
#include <QObject>

class GuiAbstract : public QObject
{
    Q_OBJECT

public:
    explicit GuiAbstract(QObject* parent = nullptr) : QObject(parent) {}

signals:
    // The window asks the host to quit.
    void quitChanged();
    // Asks to switch the network service on or off at port. Returns what a directly connected
    // slot answered, false when none did.
    bool stateChanged(bool enable, ushort port);
    // Asks for a device search. Returns what a directly connected slot answered, an empty list
    // when none did.
    QList<SdrDeviceInfoAbstract*> searchChanged();
};
