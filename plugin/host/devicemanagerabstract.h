// The host's registry of radio devices.
// Declared by the host and shared with its plug-ins; the plug-in only carries its meta-object
// code and never creates, calls or connects it.
#pragma once

#include <QObject>

class DeviceManagerAbstract : public QObject
{
    Q_OBJECT

public:
    explicit DeviceManagerAbstract(QObject* parent = nullptr) : QObject(parent) {}
};
