// The plug-in object: the one instance the host's plug-in loader gets from this library. It
// selects the platform layer's code paths when constructed; initialize creates the factory and
// registers it with the host's DSP manager, finalize withdraws it.
#pragma once

#include "plugin/host/pluginabstract.h"

#include <QObject>

#include <memory>

class BridgeAbstract;
class DspControl;

class VelmorInterface : public PluginAbstract
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Zelvaro.plugin" FILE "velmor.json")
    Q_INTERFACES(PluginAbstract)

public:
    // Runs ippInit and reports a non-zero status ("IPP failure:"); usable in every case.
    explicit VelmorInterface(QObject* parent = nullptr);
    // Runs finalize (which warns when there is nothing to withdraw), then drops the factory.
    ~VelmorInterface() override;

    // Keeps the bridge, creates a new factory (dropping, without unregistering, one held
    // before) and registers it with bridge->dspManager(). The bridge and its manager must be
    // valid. Host thread.
    void initialize(BridgeAbstract* bridge) override;
    // Unregisters the factory through the bridge's manager and forgets both; without a bridge
    // or a factory it warns and changes nothing. Host thread.
    void finalize() override;

private:
    // What ippInit returned at construction; only reported.
    int ippStatus = 0;
    // The host's bridge, from initialize until finalize (not owned).
    BridgeAbstract* pBridge = nullptr;
    // The registered factory; the host's DSP manager holds references of its own.
    std::shared_ptr<DspControl> pDspControl;
};
