// The host's settings store.
// Declared by the host and shared with its plug-ins; the plug-in only carries its meta-object
// code and never creates, calls or connects it.
#pragma once

#include <QObject>

class SettingsAbstract : public QObject
{
    Q_OBJECT

public:
    explicit SettingsAbstract(QObject* parent = nullptr) : QObject(parent) {}
};
