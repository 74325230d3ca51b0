/*
 * Ties the plug-in's lifetime to the host's DSP manager: construction sets up IPP, initialize
 * hands a new DspControl to the manager, and finalize takes that same object out again through the
 * stored bridge.
 */
#include "plugin/velmorinterface.h"

#include "blocks/log.h"
#include "plugin/dspcontrol.h"
#include "platform/ipp.h"
#include "plugin/host/bridgeabstract.h"
#include "plugin/host/dspmanagerabstract.h"

VelmorInterface::VelmorInterface(QObject* parent) : PluginAbstract(parent)
{
    ippStatus = ippInit();
    LOG_IPP_FAILURE(ippStatus, "IPP failure:");
}

VelmorInterface::~VelmorInterface()
{
    finalize();
    pDspControl.reset();
}

void VelmorInterface::initialize(BridgeAbstract* bridge)
{
    // Without a bridge and its manager there is nowhere to register: stay as constructed
    // rather than dereference a null pointer.
    if (!bridge) {
        LOG_WARNING << "Pointer pBridge is null";
        return;
    }
    DspManagerAbstract* manager = bridge->dspManager();
    if (!manager) {
        LOG_WARNING << "Pointer dspManager is null";
        return;
    }
    // Stored only after both checks, so a refused call leaves nothing new for finalize to
    // withdraw.
    pBridge = bridge;
    pDspControl = std::make_shared<DspControl>();
    manager->registerDsp(std::shared_ptr<DspAbstract>(pDspControl));
}

void VelmorInterface::finalize()
{
    if (!pBridge) {
        LOG_WARNING << "Pointer pBridge is null";
        return;
    }
    if (!pDspControl) {
        LOG_WARNING << "Pointer pDspControl is null";
        return;
    }
    // The manager is fetched through the bridge again, so the bridge must still be alive here and
    // pBridge may be cleared only afterwards.
    pBridge->dspManager()->unregisterDsp(std::shared_ptr<DspAbstract>(pDspControl));
    pBridge = nullptr;
    pDspControl.reset();
}
