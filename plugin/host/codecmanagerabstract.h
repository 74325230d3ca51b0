// The host's registry of audio codecs.
// Declared by the host and shared with its plug-ins; the plug-in only carries its meta-object
// code and never creates, calls or connects it.
#pragma once

#include <QObject>

class CodecManagerAbstract : public QObject
{
    Q_OBJECT

public:
    explicit CodecManagerAbstract(QObject* parent = nullptr) : QObject(parent) {}
};
