// The host interface classes: plug-in casts, signal/slot tables, results of signals with a
// value, virtual-table order, and the shared-pointer registration pattern.
#include "plugin/host/bridgeabstract.h"
#include "support/vslot.h"
#include "plugin/host/channelsinkabstract.h"
#include "plugin/host/clientabstract.h"
#include "plugin/host/codecabstract.h"
#include "plugin/host/codeccoreabstract.h"
#include "plugin/host/codecinfoabstract.h"
#include "plugin/host/codecmanagerabstract.h"
#include "plugin/host/controlabstract.h"
#include "plugin/host/devicemanagerabstract.h"
#include "plugin/host/dspabstract.h"
#include "plugin/host/dspmanagerabstract.h"
#include "plugin/host/guiabstract.h"
#include "plugin/host/guimanagerabstract.h"
#include "plugin/host/networkmanagerabstract.h"
#include "plugin/host/pluginabstract.h"
#include "plugin/host/sdrdeviceabstract.h"
#include "plugin/host/sdrdeviceinfoabstract.h"
#include "plugin/host/sdrdriverabstract.h"
#include "plugin/host/sdrhardwareabstract.h"
#include "plugin/host/settingsabstract.h"
#include "plugin/host/velmorinfoabstract.h"
#include "support/hostdoubles.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QMetaObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>

namespace {

// The smallest concrete plug-in. Q_INTERFACES makes its qt_metacast answer the interface
// identifier as well as the class names, and Q_OBJECT in a .cpp needs host_test.moc included at
// the end of this file.
class TestPlugin : public PluginAbstract
{
    Q_OBJECT
    Q_INTERFACES(PluginAbstract)

public:
    void initialize(BridgeAbstract* bridge) override { seen = bridge; }
    void finalize() override { seen = nullptr; }

    // Borrowed, not owned: null before initialize and again after finalize, which is how the test
    // sees that both calls arrived.
    BridgeAbstract* seen = nullptr;
};

// Exists only so that the factory base can be instantiated and shared. The registration test looks
// at its address and owner count and calls neither create method. Without Q_OBJECT it reports
// DspAbstract's meta-object.
class TestDsp : public DspAbstract
{
public:
    VelmorAbstract* createVelmor() override { return nullptr; }
    DspChannelAbstract* createChannel() override { return nullptr; }
};

// "S name(args)" for a signal, "P name(args)" for a public slot, for every method a class adds.
QStringList ownMethods(const QMetaObject& mo)
{
    QStringList out;
    // Starting at methodOffset skips inherited methods, so QObject's own signals and slots don't
    // appear. Methods come in index order.
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        const QMetaMethod m = mo.method(i);
        // Anything that is neither signal nor slot, such as an invokable method, stays "?", and a
        // non-public slot becomes "s". Neither mark occurs in the expected lists, so such a method
        // makes the comparison fail.
        QString kind = m.methodType() == QMetaMethod::Signal ? "S" : "?";
        if (m.methodType() == QMetaMethod::Slot)
            kind = m.access() == QMetaMethod::Public ? "P" : "s";
        // The signature holds parameter types only, without names or the return type, so return
        // types need a separate check.
        out << kind + " " + QString::fromLatin1(m.methodSignature());
    }
    return out;
}

} // namespace

TEST(PluginAbstract, CastsByInterfaceIdentifierAndNames)
{
    TestPlugin plugin;
    void* const object = &plugin;
    void* const part = static_cast<PluginAbstract*>(&plugin);
    // The identifier must yield the address of the PluginAbstract part, because qobject_cast to a
    // declared interface reinterprets this void pointer without adjusting it. The class names
    // yield the object's address.
    EXPECT_EQ(plugin.qt_metacast("Zelvaro.plugin"), part);
    EXPECT_EQ(plugin.qt_metacast("PluginAbstract"), object);
    EXPECT_EQ(plugin.qt_metacast("TestPlugin"), object);
    EXPECT_EQ(plugin.qt_metacast("QObject"), object);
    EXPECT_EQ(plugin.qt_metacast("Zelvaro.other"), nullptr);
    // A real host class, but not a base of TestPlugin, so the lookup runs up the whole chain and
    // ends in null.
    EXPECT_EQ(plugin.qt_metacast("BridgeAbstract"), nullptr);

    QObject* asObject = &plugin;
    // Starts from a plain QObject pointer, as a host does with what a plug-in loader returns; the
    // calls below then reach the overrides through the interface.
    PluginAbstract* cast = qobject_cast<PluginAbstract*>(asObject);
    ASSERT_EQ(cast, static_cast<PluginAbstract*>(&plugin));
    TestBridge bridge;
    cast->initialize(&bridge);
    EXPECT_EQ(plugin.seen, &bridge);
    cast->finalize();
    EXPECT_EQ(plugin.seen, nullptr);

    QObject plain;
    EXPECT_EQ(qobject_cast<PluginAbstract*>(&plain), nullptr);
    EXPECT_STREQ(qobject_interface_iid<PluginAbstract*>(), "Zelvaro.plugin");
}

TEST(HostClasses, MetaObjectsNamesBasesAndNothingElse)
{
    // Each row pairs a meta-object with its expected name and direct base. The base is QObject
    // except for ClientAbstract, a QThread, and NetworkManagerAbstract, a QTcpServer.
    const struct {
        const QMetaObject* mo;
        const char* name;
        const QMetaObject* base;
    } cases[] = {
        {&PluginAbstract::staticMetaObject, "PluginAbstract", &QObject::staticMetaObject},
        {&DspAbstract::staticMetaObject, "DspAbstract", &QObject::staticMetaObject},
        {&BridgeAbstract::staticMetaObject, "BridgeAbstract", &QObject::staticMetaObject},
        {&DspManagerAbstract::staticMetaObject, "DspManagerAbstract", &QObject::staticMetaObject},
        {&ClientAbstract::staticMetaObject, "ClientAbstract", &QThread::staticMetaObject},
        {&CodecAbstract::staticMetaObject, "CodecAbstract", &QObject::staticMetaObject},
        {&CodecCoreAbstract::staticMetaObject, "CodecCoreAbstract", &QObject::staticMetaObject},
        {&CodecInfoAbstract::staticMetaObject, "CodecInfoAbstract", &QObject::staticMetaObject},
        {&CodecManagerAbstract::staticMetaObject, "CodecManagerAbstract",
         &QObject::staticMetaObject},
        {&ControlAbstract::staticMetaObject, "ControlAbstract", &QObject::staticMetaObject},
        {&DeviceManagerAbstract::staticMetaObject, "DeviceManagerAbstract",
         &QObject::staticMetaObject},
        {&VelmorInfoAbstract::staticMetaObject, "VelmorInfoAbstract", &QObject::staticMetaObject},
        {&GuiAbstract::staticMetaObject, "GuiAbstract", &QObject::staticMetaObject},
        {&GuiManagerAbstract::staticMetaObject, "GuiManagerAbstract", &QObject::staticMetaObject},
        {&NetworkManagerAbstract::staticMetaObject, "NetworkManagerAbstract",
         &QTcpServer::staticMetaObject},
        {&SdrDeviceAbstract::staticMetaObject, "SdrDeviceAbstract", &QObject::staticMetaObject},
        {&SdrDeviceInfoAbstract::staticMetaObject, "SdrDeviceInfoAbstract",
         &QObject::staticMetaObject},
        {&SdrDriverAbstract::staticMetaObject, "SdrDriverAbstract", &QObject::staticMetaObject},
        {&SdrHardwareAbstract::staticMetaObject, "SdrHardwareAbstract",
         &QObject::staticMetaObject},
        {&SettingsAbstract::staticMetaObject, "SettingsAbstract", &QObject::staticMetaObject},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.mo->className(), c.name);
        EXPECT_EQ(c.mo->superClass(), c.base);
        // The count includes inherited entries and the offset is the number inherited, so equality
        // means the class adds none. The same holds for the enumerators and class infos below.
        EXPECT_EQ(c.mo->propertyCount(), c.mo->propertyOffset());
        EXPECT_EQ(c.mo->enumeratorCount(), c.mo->enumeratorOffset());
        EXPECT_EQ(c.mo->classInfoCount(), c.mo->classInfoOffset());
        // Constructors are not inherited in a meta-object, so there is no offset to compare with
        // and the count itself must be zero.
        EXPECT_EQ(c.mo->constructorCount(), 0);
    }
}

TEST(HostClasses, SignalAndSlotOrder)
{
    // The lists are in index order, signals before slots, since moc numbers them that way. An
    // empty list means the class adds no method at all. Command appears under its alias because
    // moc records the type as written.
    const struct {
        const QMetaObject* mo;
        QStringList methods;
    } cases[] = {
        {&BridgeAbstract::staticMetaObject,
         {"S command(QObject*,Command)", "S devicesNameChanged(QJsonObject)",
          "P setCommand(QObject*,Command)", "P setQuitApp()"}},
        {&GuiAbstract::staticMetaObject,
         {"S quitChanged()", "S stateChanged(bool,ushort)", "S searchChanged()"}},
        {&SdrDriverAbstract::staticMetaObject,
         {"S stoped()", "S txPowerChanged(float)", "S txSwrChanged(float)",
          "S sdrTempChanged(float)", "S sdrSupplyVoltage(float)", "S sdrSupplyCurrent(float)"}},
        {&SdrHardwareAbstract::staticMetaObject, {"S disconnected()"}},
        {&PluginAbstract::staticMetaObject, {}},
        {&DspAbstract::staticMetaObject, {}},
        {&DspManagerAbstract::staticMetaObject, {}},
        {&ClientAbstract::staticMetaObject, {}},
        {&NetworkManagerAbstract::staticMetaObject, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ownMethods(*c.mo), c.methods) << c.mo->className();

    const QMetaObject& gui = GuiAbstract::staticMetaObject;
    // Relative to the offset, 0 is quitChanged, 1 is stateChanged and 2 is searchChanged, the
    // order listed above.
    const int offset = gui.methodOffset();
    EXPECT_STREQ(gui.method(offset + 1).typeName(), "bool");
    EXPECT_STREQ(gui.method(offset + 2).typeName(), "QList<SdrDeviceInfoAbstract*>");
}

TEST(GuiAbstract, SignalResultIsDefaultWithoutConnectionAndSlotsAnswerOtherwise)
{
    GuiAbstract gui;
    // With no receiver, nothing writes the result, so the moc-generated signal body returns a
    // value-initialised one: false here and an empty list below.
    EXPECT_FALSE(gui.stateChanged(true, 8080));
    EXPECT_TRUE(gui.searchChanged().isEmpty());

    bool enableSeen = false;
    ushort portSeen = 0;
    // A direct connection runs the lambda inside the emission, so its return value can become the
    // signal's result and the captured locals are set before the next line. A queued one could not
    // hand back a result.
    QObject::connect(&gui, &GuiAbstract::stateChanged, &gui,
                     [&](bool enable, ushort port) {
                         enableSeen = enable;
                         portSeen = port;
                         return true;
                     },
                     Qt::DirectConnection);
    EXPECT_TRUE(gui.stateChanged(true, 8080));
    EXPECT_TRUE(enableSeen);
    EXPECT_EQ(portSeen, 8080);

    SdrDeviceInfoAbstract info;
    QObject::connect(&gui, &GuiAbstract::searchChanged, &gui,
                     [&] { return QList<SdrDeviceInfoAbstract*>{&info}; }, Qt::DirectConnection);
    // The lists compare by pointer, so this shows that the very address of info came back.
    EXPECT_EQ(gui.searchChanged(), QList<SdrDeviceInfoAbstract*>{&info});
}

TEST(BridgeAbstract, VirtualSlotsReachTheOverrideThroughTheMetaObject)
{
    TestBridge bridge;
    QObject sender;
    // A queued call has to copy its arguments by metatype and returns false if it can't, so the
    // assertion also covers QObject* and Command. The value needs all 32 bits, so narrowing on the
    // way would show.
    ASSERT_TRUE(QMetaObject::invokeMethod(&bridge, "setCommand", Qt::QueuedConnection,
                                          Q_ARG(QObject*, &sender), Q_ARG(Command, 0xdeadbeefu)));
    ASSERT_TRUE(QMetaObject::invokeMethod(&bridge, "setQuitApp", Qt::QueuedConnection));
    // Both calls are only posted so far; processEvents delivers them.
    EXPECT_TRUE(bridge.commands.empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(bridge.commands.size(), 1u);
    EXPECT_EQ(bridge.commands[0].first, &sender);
    EXPECT_EQ(bridge.commands[0].second, 0xdeadbeefu);
    EXPECT_EQ(bridge.quitRequests, 1);

    // The bridge's own signal queued to its own slot carries the command across.
    QObject::connect(&bridge, &BridgeAbstract::command, &bridge, &BridgeAbstract::setCommand,
                     Qt::QueuedConnection);
    // One emission through one connection adds one entry to the one recorded above, which makes
    // two.
    emit bridge.command(&sender, 7u);
    QCoreApplication::processEvents();
    ASSERT_EQ(bridge.commands.size(), 2u);
    EXPECT_EQ(bridge.commands[1].second, 7u);
}

TEST(HostClasses, VirtualOperationsFollowTheBaseInOrder)
{
    // The host and the plug-in are built apart and call each other by table position, so adding or
    // moving a virtual operation breaks that agreement. Positions are counted from the first entry
    // after QObject's own.
    const std::ptrdiff_t first = QObjectProbe::firstFree();
    EXPECT_EQ(vslot(&PluginAbstract::initialize), first);
    EXPECT_EQ(vslot(&PluginAbstract::finalize), first + 1);
    EXPECT_EQ(vslot(&DspAbstract::createVelmor), first);
    EXPECT_EQ(vslot(&DspAbstract::createChannel), first + 1);
    EXPECT_EQ(vslot(&DspManagerAbstract::registerDsp), first);
    EXPECT_EQ(vslot(&DspManagerAbstract::unregisterDsp), first + 1);
    EXPECT_EQ(vslot(&BridgeAbstract::guiManager), first);
    // Position 4 leaves three entries between guiManager and dspManager, and position 7 leaves two
    // more before setCommand. These are not checked by name, but their number is fixed here.
    EXPECT_EQ(vslot(&BridgeAbstract::dspManager), first + 4);
    EXPECT_EQ(vslot(&BridgeAbstract::setCommand), first + 7);
    EXPECT_EQ(vslot(&BridgeAbstract::setQuitApp), first + 8);
    // The sink: its destructor (two entries), then writeAudio directly followed by setSmeter.
    EXPECT_EQ(vslot(&ChannelSinkAbstract::writeAudio), 2);
    EXPECT_EQ(vslot(&ChannelSinkAbstract::setSmeter), 3);
}

TEST(DspManagerAbstract, RegistrationTakesTheSharedPointerByValue)
{
    TestBridge bridge;
    auto dsp = std::make_shared<TestDsp>();
    // The converted copy shares dsp's control block, so the count is 2 before the manager sees it.
    std::shared_ptr<DspAbstract> factory = dsp;
    ASSERT_EQ(factory.use_count(), 2);

    bridge.dspManager()->registerDsp(factory);
    // Inside the call: the two owners here plus the parameter's copy.
    ASSERT_EQ(bridge.manager.registerUseCounts, std::vector<long>{3});
    EXPECT_EQ(bridge.manager.registered, std::vector<DspAbstract*>{dsp.get()});
    EXPECT_EQ(factory.use_count(), 3); // the registry keeps one

    bridge.dspManager()->unregisterDsp(factory);
    // Four owners inside the call: dsp, factory, the registry's entry and the parameter. The count
    // is therefore taken before the registry drops its entry; afterwards it would read 3.
    EXPECT_EQ(bridge.manager.unregisterUseCounts, std::vector<long>{4});
    EXPECT_EQ(bridge.manager.unregistered, std::vector<DspAbstract*>{dsp.get()});
    EXPECT_EQ(factory.use_count(), 2); // the registry and the parameter released theirs
    // One lookup of the manager for registering and one for unregistering.
    EXPECT_EQ(bridge.dspManagerCalls, 2);
}

#include "host_test.moc"
