// A host control surface.
// Declared by the host and shared with its plug-ins; the plug-in only carries its meta-object
// code and never creates, calls or connects it.
#pragma once

#include <QObject>

class ControlAbstract : public QObject
{
    Q_OBJECT

public:
    explicit ControlAbstract(QObject* parent = nullptr) : QObject(parent) {}
};
