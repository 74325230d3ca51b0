// The description of a host radio device.
// Declared by the host and shared with its plug-ins; the plug-in only carries its meta-object
// code and never creates, calls or connects it.
#pragma once

#include <QObject>

class SdrDeviceInfoAbstract : public QObject
{
    Q_OBJECT

public:
    explicit SdrDeviceInfoAbstract(QObject* parent = nullptr) : QObject(parent) {}
};
