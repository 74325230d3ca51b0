// A host audio codec.
// Declared by the host and shared with its plug-ins; the plug-in only carries its meta-object
// code and never creates, calls or connects it.
#pragma once

#include <QObject>

class CodecAbstract : public QObject
{
    Q_OBJECT

public:
    explicit CodecAbstract(QObject* parent = nullptr) : QObject(parent) {}
};
