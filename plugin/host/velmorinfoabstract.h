// What the host knows about itself.
// Declared by the host and shared with its plug-ins; the plug-in only carries its meta-object
// code and never creates, calls or connects it.
#pragma once

#include <QObject>

class VelmorInfoAbstract : public QObject
{
    Q_OBJECT

public:
    explicit VelmorInfoAbstract(QObject* parent = nullptr) : QObject(parent) {}
};
