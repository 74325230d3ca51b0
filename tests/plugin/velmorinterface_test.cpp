// The plug-in library loaded as a host loads it: metadata, the raw metadata block, the instance
// export, the interface cast, and registration of the factory with a host's DSP manager.
#include "loadedplugin.h"
#include "plugin/host/dspabstract.h"
#include "support/hostdoubles.h"
#include "support/messagelog.h"

#include <QByteArray>
#include <QCborMap>
#include <QCborValue>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstring>

namespace {

const QJsonObject kMetaData{{"dependencies", QJsonArray()}, {"name", "Velmor"}, {"version", "1.0.0"}};

using Export = const void* (*)();

const void* callExport(const char* name)
{
    QLibrary library(pluginFile());
    auto fn = reinterpret_cast<Export>(library.resolve(name));
    return fn ? fn() : nullptr;
}

// A warning line in the diagnostic form: the function's signature, the source line, the text.
bool isDiagnostic(const MessageLog::Entry& entry, const char* function, const char* text)
{
    const QRegularExpression form(QStringLiteral("^.*%1.* \\d+ %2$")
                                      .arg(QRegularExpression::escape(QLatin1String(function)),
                                           QRegularExpression::escape(QLatin1String(text))));
    return entry.type == QtWarningMsg && form.match(entry.text).hasMatch();
}

using VelmorInterfaceTest = LoadedPlugin;

TEST_F(VelmorInterfaceTest, LoaderMetaDataNamesInterfaceClassAndJson)
{
    const QJsonObject meta = loader.metaData();
    EXPECT_EQ(meta.value("IID").toString(), "Zelvaro.plugin");
    EXPECT_EQ(meta.value("className").toString(), "VelmorInterface");
    EXPECT_EQ(meta.value("MetaData").toObject(), kMetaData);
    // The Qt the library was built against, which the loader compares with its own.
    EXPECT_EQ(meta.value("version").toInt() >> 8, QT_VERSION >> 8);
}

TEST_F(VelmorInterfaceTest, RawBlockInFileIsTheExportedOne)
{
    QFile file(pluginFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QByteArray magic("QTMETADATA !");
    const int at = bytes.indexOf(magic);
    ASSERT_GE(at, 0);
    EXPECT_EQ(bytes.indexOf(magic, at + 1), -1);
    ASSERT_GT(bytes.size(), at + 17);

    // Format 0, the Qt major and minor version of the build, no architecture requirement.
    const auto* header = reinterpret_cast<const unsigned char*>(bytes.constData() + at + 12);
    EXPECT_EQ(header[0], 0);
    EXPECT_EQ(header[1], QT_VERSION_MAJOR);
    EXPECT_EQ(header[2], QT_VERSION_MINOR);
#ifdef QT_NO_DEBUG
    EXPECT_EQ(header[3], 0);
#endif

    // A CBOR map of indefinite length: 2 interface, 3 class name, 4 the JSON metadata.
    EXPECT_EQ(header[4], 0xbf);
    const QByteArray cbor = bytes.mid(at + 16);
    QCborParserError error;
    const QCborMap map = QCborValue::fromCbor(cbor, &error).toMap();
    ASSERT_EQ(error.error, QCborError::NoError);
    EXPECT_EQ(map.size(), 3);
    EXPECT_EQ(map.value(2).toString(), "Zelvaro.plugin");
    EXPECT_EQ(map.value(3).toString(), "VelmorInterface");
    EXPECT_EQ(map.value(4).toMap().toJsonObject(), kMetaData);
    const int blockLength = 16 + int(map.toCborValue().toCbor().size());

    // qt_plugin_query_metadata returns the same bytes, so the file's copy is no stray one.
    // Compared over the length of the map re-encoded with definite lengths, which is shorter
    // than the open map with its break byte, so the comparison stays inside the block.
    const auto* exported = static_cast<const char*>(callExport("qt_plugin_query_metadata"));
    ASSERT_NE(exported, nullptr);
    EXPECT_EQ(std::memcmp(exported, bytes.constData() + at, blockLength), 0);
}

TEST_F(VelmorInterfaceTest, OneInstanceUntilDeletedThenANewOne)
{
    EXPECT_EQ(loader.instance(), object.data());
    EXPECT_EQ(callExport("qt_plugin_instance"), object.data());
    EXPECT_EQ(callExport("qt_plugin_instance"), object.data());
    EXPECT_EQ(object->parent(), nullptr);

    delete object.data();
    ASSERT_TRUE(object.isNull());

    MessageLog log;
    QPointer<QObject> next(static_cast<QObject*>(const_cast<void*>(callExport("qt_plugin_instance"))));
    ASSERT_FALSE(next.isNull());
    EXPECT_EQ(QString(next->metaObject()->className()), "VelmorInterface");
    EXPECT_EQ(loader.instance(), next.data());
    EXPECT_EQ(callExport("qt_plugin_instance"), next.data());
    // A new construction ran ippInit again, which succeeds here: nothing is reported.
    EXPECT_EQ(log.size(), 0);
    object = next;
}

TEST_F(VelmorInterfaceTest, CastsToPluginAbstractByIdentifier)
{
    EXPECT_EQ(object->qt_metacast("Zelvaro.plugin"), static_cast<void*>(plugin));
    EXPECT_EQ(object->qt_metacast("PluginAbstract"), static_cast<void*>(plugin));
    EXPECT_EQ(object->qt_metacast("VelmorInterface"), static_cast<void*>(object.data()));
    EXPECT_EQ(object->qt_metacast("DspAbstract"), nullptr);

    // Its own meta-object adds nothing to PluginAbstract's.
    const QMetaObject* mo = object->metaObject();
    EXPECT_STREQ(mo->superClass()->className(), "PluginAbstract");
    EXPECT_EQ(mo->methodCount(), mo->superClass()->methodCount());
    EXPECT_EQ(mo->propertyCount(), mo->superClass()->propertyCount());
}

TEST_F(VelmorInterfaceTest, InitializeRegistersOneFactoryAndFinalizeWithdrawsIt)
{
    TestBridge bridge;
    MessageLog log;
    plugin->initialize(&bridge);

    TestDspManager& manager = bridge.manager;
    ASSERT_EQ(manager.registered.size(), 1u);
    EXPECT_TRUE(manager.unregistered.empty());
    EXPECT_EQ(bridge.dspManagerCalls, 1);
    // Passed by value: the plug-in's reference and the parameter's.
    EXPECT_EQ(manager.registerUseCounts, std::vector<long>{2});
    DspAbstract* factory = manager.registered[0];
    EXPECT_STREQ(factory->metaObject()->className(), "DspControl");
    EXPECT_STREQ(factory->metaObject()->superClass()->className(), "DspAbstract");
    EXPECT_EQ(factory->parent(), nullptr);
    QPointer<QObject> alive(factory);

    plugin->finalize();
    EXPECT_EQ(manager.unregistered, std::vector<DspAbstract*>{factory});
    EXPECT_EQ(manager.unregisterUseCounts, std::vector<long>{3});
    EXPECT_EQ(bridge.dspManagerCalls, 2);
    EXPECT_TRUE(manager.active.empty());
    // The manager dropped its reference and so did the plug-in: the factory is gone.
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(log.size(), 0);

    // Back to the constructed state: a second finalize finds no bridge.
    plugin->finalize();
    EXPECT_EQ(bridge.dspManagerCalls, 2);
    EXPECT_EQ(manager.unregistered.size(), 1u);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(isDiagnostic(log.entries()[0], "VelmorInterface::finalize()", "Pointer pBridge is null"));
}

TEST_F(VelmorInterfaceTest, FinalizeBeforeInitializeOnlyWarns)
{
    MessageLog log;
    plugin->finalize();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(isDiagnostic(log.entries()[0], "VelmorInterface::finalize()", "Pointer pBridge is null"));

    // The destructor's own finalize finds no bridge either and says so once more.
    delete object.data();
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(isDiagnostic(log.entries()[1], "VelmorInterface::finalize()", "Pointer pBridge is null"));
}

TEST_F(VelmorInterfaceTest, DestroyingWithoutFinalizeUnregisters)
{
    TestBridge bridge;
    plugin->initialize(&bridge);
    ASSERT_EQ(bridge.manager.registered.size(), 1u);
    QPointer<QObject> factory(bridge.manager.registered[0]);

    MessageLog log;
    delete object.data();
    EXPECT_EQ(bridge.manager.unregistered, bridge.manager.registered);
    EXPECT_TRUE(bridge.manager.active.empty());
    EXPECT_TRUE(factory.isNull());
    EXPECT_EQ(log.size(), 0);
}

TEST_F(VelmorInterfaceTest, InitializeTwiceRegistersTwoFactories)
{
    TestBridge bridge;
    plugin->initialize(&bridge);
    plugin->initialize(&bridge);
    TestDspManager& manager = bridge.manager;
    ASSERT_EQ(manager.registered.size(), 2u);
    EXPECT_NE(manager.registered[0], manager.registered[1]);
    EXPECT_TRUE(manager.unregistered.empty());
    // The first factory lost the plug-in's reference but the host still holds it.
    QPointer<QObject> first(manager.registered[0]);
    EXPECT_EQ(manager.active[0].use_count(), 1);

    plugin->finalize();
    EXPECT_EQ(manager.unregistered, std::vector<DspAbstract*>{manager.registered[1]});
    ASSERT_EQ(manager.active.size(), 1u);
    EXPECT_EQ(manager.active[0].get(), manager.registered[0]);
    EXPECT_FALSE(first.isNull());

    manager.active.clear();
    EXPECT_TRUE(first.isNull());
}

} // namespace
