// The host's window manager.
// Declared by the host and shared with its plug-ins; the plug-in only carries its meta-object
// code and never creates, calls or connects it.
#pragma once

#include <QObject>

class GuiManagerAbstract : public QObject
{
    Q_OBJECT

public:
    explicit GuiManagerAbstract(QObject* parent = nullptr) : QObject(parent) {}
};
