// The host's network server.
// Declared by the host and shared with its plug-ins; the plug-in only carries its meta-object
// code and never creates, calls or connects it.
#pragma once

#include <QTcpServer>

class NetworkManagerAbstract : public QTcpServer
{
    Q_OBJECT

public:
    explicit NetworkManagerAbstract(QObject* parent = nullptr) : QTcpServer(parent) {}
};
