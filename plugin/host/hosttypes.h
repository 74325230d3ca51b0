// The two value types that the host's interface classes share with the plug-in.
#pragma once

#include <QtGlobal>

// A level or other real quantity crossing the host boundary (S-meter levels in dB).
typedef double Real;

// A host command word, passed by value through the bridge's command signal and slot. The
// plug-in never creates or reads one; its meaning belongs to the host. BridgeAbstract's
// constructor registers the name "Command" with the meta-type system, so queued connections
// and QMetaObject::invokeMethod can carry it.
typedef quint32 Command;
