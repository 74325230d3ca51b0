// A host radio device.
// Declared by the host and shared with its plug-ins; the plug-in only carries its meta-object
// code and never creates, calls or connects it.
#pragma once

#include <QObject>

class SdrDeviceAbstract : public QObject
{
    Q_OBJECT

public:
    explicit SdrDeviceAbstract(QObject* parent = nullptr) : QObject(parent) {}
};
