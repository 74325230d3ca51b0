// The plug-in library as a host meets it: loaded from the build tree by file name through
// QPluginLoader, never linked into the test.
#pragma once

#include "plugin/host/pluginabstract.h"

#include <QObject>
#include <QPluginLoader>
#include <QPointer>
#include <QString>

#include <gtest/gtest.h>

// Set by the build to the plug-in's path in the build tree.
#ifndef VELMOR_PLUGIN_FILE
#error "VELMOR_PLUGIN_FILE must name the built plug-in library"
#endif

inline QString pluginFile()
{
    return QStringLiteral(VELMOR_PLUGIN_FILE);
}

// Loads the library for each test and deletes whatever instance is still alive afterwards, so
// every test starts from a fresh plug-in object. The library itself stays loaded.
class LoadedPlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        loader.setFileName(pluginFile());
        ASSERT_TRUE(loader.load()) << loader.errorString().toStdString();
        object = loader.instance();
        ASSERT_NE(object, nullptr) << loader.errorString().toStdString();
        plugin = qobject_cast<PluginAbstract*>(object);
        ASSERT_NE(plugin, nullptr);
    }

    void TearDown() override { delete object.data(); }

    QPluginLoader loader;
    QPointer<QObject> object;
    PluginAbstract* plugin = nullptr;
};
