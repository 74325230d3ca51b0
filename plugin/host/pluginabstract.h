// The interface of a plug-in instance: the host finds it by the identifier "Zelvaro.plugin",
// hands it the bridge at start-up and asks it to withdraw at shut-down.
#pragma once

#include <QObject>
#include <QtPlugin>

class BridgeAbstract;

class PluginAbstract : public QObject
{
    Q_OBJECT

public:
    explicit PluginAbstract(QObject* parent = nullptr) : QObject(parent) {}

    // Called once by the host after loading, on the host thread, with the host's bridge (not
    // owned; the plug-in uses it only during the call).
    virtual void initialize(BridgeAbstract* bridge) = 0;
    // Called once by the host before unloading, on the thread that called initialize.
    virtual void finalize() = 0;
};

Q_DECLARE_INTERFACE(PluginAbstract, "Zelvaro.plugin")
