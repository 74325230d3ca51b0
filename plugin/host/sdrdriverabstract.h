// A host radio driver.
// Declared by the host and shared with its plug-ins; the plug-in only carries its meta-object
// code and never creates, calls or connects it.
#pragma once

#include <QObject>

class SdrDriverAbstract : public QObject
{
    Q_OBJECT

public:
    explicit SdrDriverAbstract(QObject* parent = nullptr) : QObject(parent) {}

signals:
    // The driver stopped streaming.
    void stoped();
    // Transmit power.
    void txPowerChanged(float value);
    // Standing-wave ratio at the antenna.
    void txSwrChanged(float value);
    // Radio temperature.
    void sdrTempChanged(float value);
    // Radio supply voltage.
    void sdrSupplyVoltage(float value);
    // Radio supply current.
    void sdrSupplyCurrent(float value);
};
