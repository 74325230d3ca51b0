// The host's bridge, handed to PluginAbstract::initialize: the plug-in's way to the host's
// managers. Only dspManager is used by the plug-in; the other operations, the signals and the
// slots are the host's. Every operation here is defined by the host; the defaults return null
// or do nothing, so a host (or a test) overrides only what it serves.
#pragma once

#include "plugin/host/hosttypes.h"

#include <QJsonObject>
#include <QObject>

class CodecManagerAbstract;
class DeviceManagerAbstract;
class DspManagerAbstract;
class GuiManagerAbstract;
class NetworkManagerAbstract;
class SettingsAbstract;
class VelmorInfoAbstract;

class BridgeAbstract : public QObject
{
    Q_OBJECT

public:
    // Also registers Command with the meta-type system.
    explicit BridgeAbstract(QObject* parent = nullptr);

    // The host's window manager. Host thread.
    virtual GuiManagerAbstract* guiManager();
    // The host's device manager. Host thread.
    virtual DeviceManagerAbstract* deviceManager();
    // The host's codec manager. Host thread.
    virtual CodecManagerAbstract* codecManager();
    // The host's network server. Host thread.
    virtual NetworkManagerAbstract* networkManager();
    // The host's DSP manager (not owned by the caller, used at once and not stored). Host thread.
    virtual DspManagerAbstract* dspManager();
    // The host's settings store. Host thread.
    virtual SettingsAbstract* settings();
    // What the host knows about itself. Host thread.
    virtual VelmorInfoAbstract* velmorInfo();

signals:
    // A command from sender to the host's listeners.
    void command(QObject* sender, Command cmd);
    // The host's device names changed.
    void devicesNameChanged(QJsonObject devices);

public slots:
    // Takes a command from sender. Virtual, so a queued or invoked call reaches the override.
    virtual void setCommand(QObject* sender, Command cmd);
    // Asks the host to quit. Virtual, like setCommand.
    virtual void setQuitApp();
};
