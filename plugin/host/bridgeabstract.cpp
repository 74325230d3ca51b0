/*
 * Gives the bridge inert defaults: a getter that the host has not overridden yields null, so
 * callers must test the result before use.
 */
#include "plugin/host/bridgeabstract.h"

#include <QMetaType>

BridgeAbstract::BridgeAbstract(QObject* parent) : QObject(parent)
{
    // Command is only an alias of quint32, so queued calls look it up by this registered name;
    // repeating the registration changes nothing.
    qRegisterMetaType<Command>("Command");
}

GuiManagerAbstract* BridgeAbstract::guiManager()
{
    return nullptr;
}

DeviceManagerAbstract* BridgeAbstract::deviceManager()
{
    return nullptr;
}

CodecManagerAbstract* BridgeAbstract::codecManager()
{
    return nullptr;
}

NetworkManagerAbstract* BridgeAbstract::networkManager()
{
    return nullptr;
}

DspManagerAbstract* BridgeAbstract::dspManager()
{
    return nullptr;
}

SettingsAbstract* BridgeAbstract::settings()
{
    return nullptr;
}

VelmorInfoAbstract* BridgeAbstract::velmorInfo()
{
    return nullptr;
}

void BridgeAbstract::setCommand(QObject* sender, Command cmd)
{
    Q_UNUSED(sender)
    Q_UNUSED(cmd)
}

void BridgeAbstract::setQuitApp()
{
}
