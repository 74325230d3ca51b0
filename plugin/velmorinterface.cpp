#include "velmorinterface.h"

#include "blocks/log.h"
#include "dspcontrol.h"
#include "ipp.h"
#include "plugin/host/bridgeabstract.h"
#include "plugin/host/dspmanagerabstract.h"

VelmorInterface::VelmorInterface(QObject* parent) : PluginAbstract(parent)
{
    ippStatus = ippInit();
    if (ippStatus != ippStsNoErr)
        LOG_WARNING << "IPP failure:" << ippGetStatusString(ippStatus);
}

VelmorInterface::~VelmorInterface()
{
    finalize();
    pDspControl.reset();
}

void VelmorInterface::initialize(BridgeAbstract* bridge)
{
    pBridge = bridge;
    pDspControl = std::make_shared<DspControl>();
    pBridge->dspManager()->registerDsp(std::shared_ptr<DspAbstract>(pDspControl));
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
    pBridge->dspManager()->unregisterDsp(std::shared_ptr<DspAbstract>(pDspControl));
    pBridge = nullptr;
    pDspControl.reset();
}
