// The factory as the host gets it from the loaded plug-in: engines become its children and die
// with it, stopped first; channels have no parent and outlive it.
#include "engine/host/dspchannelabstract.h"
#include "engine/host/velmorabstract.h"
#include "loadedplugin.h"
#include "plugin/host/dspabstract.h"
#include "support/hostdoubles.h"


#include <QObject>
#include <QPointer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// Loads the plug-in and registers its factory with a host double, as a host does at start-up.
class DspControlTest : public LoadedPlugin
{
protected:
    void SetUp() override
    {
        LoadedPlugin::SetUp();
        if (HasFatalFailure())
            return;
        plugin->initialize(&bridge);
        ASSERT_EQ(bridge.manager.active.size(), 1u);
        factory = bridge.manager.active[0].get();
    }

    void TearDown() override
    {
        if (plugin && !object.isNull())
            plugin->finalize();
        bridge.manager.active.clear();
        LoadedPlugin::TearDown();
    }

    // Drops the plug-in's and the host's references, which destroys the factory.
    void destroyFactory()
    {
        plugin->finalize();
        bridge.manager.active.clear();
    }

    TestBridge bridge;
    DspAbstract* factory = nullptr;
};

TEST_F(DspControlTest, ChannelHasNoParentAndOutlivesTheFactory)
{
    DspChannelAbstract* channel = factory->createChannel();
    ASSERT_NE(channel, nullptr);
    DspChannelAbstract* second = factory->createChannel();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, channel);
    EXPECT_EQ(channel->parent(), nullptr);
    EXPECT_EQ(second->parent(), nullptr);

    QPointer<DspChannelAbstract> alive(channel);
    QPointer<QObject> factoryAlive(factory);
    destroyFactory();
    EXPECT_TRUE(factoryAlive.isNull());
    EXPECT_FALSE(alive.isNull());
    // The host deletes its channels itself.
    delete channel;
    delete second;
}

TEST_F(DspControlTest, TwoEnginesAreIndependentChildren)
{
    VelmorAbstract* first = factory->createVelmor();
    ASSERT_NE(first, nullptr);
    VelmorAbstract* second = factory->createVelmor();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->parent(), factory);
    EXPECT_EQ(second->parent(), factory);
    EXPECT_EQ(factory->children().size(), 2);

    // Configured apart, each keeps its own settings.
    first->setReceivers(2);
    second->setReceivers(1);
    EXPECT_EQ(first->receivers(), 2);
    EXPECT_EQ(second->receivers(), 1);

    // An engine the host deletes leaves the factory's children at once.
    delete first;
    EXPECT_EQ(factory->children().size(), 1);
}

TEST_F(DspControlTest, DestroyingTheFactoryStopsAndDeletesARunningEngineButNotChannels)
{
    VelmorAbstract* engine = factory->createVelmor();
    ASSERT_NE(engine, nullptr);
    DspChannelAbstract* channel = factory->createChannel();
    ASSERT_NE(channel, nullptr);

    engine->setReceivers(1);
    engine->start();
    ASSERT_TRUE(engine->isRunning());
    std::atomic<bool> finished{false};
    // Emitted by the engine thread as it ends, before stop's wait returns.
    QObject::connect(
        engine, &QThread::finished, engine, [&finished] { finished = true; }, Qt::DirectConnection);

    QPointer<QObject> engineAlive(engine);
    QPointer<DspChannelAbstract> channelAlive(channel);
    destroyFactory();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(engineAlive.isNull());
    EXPECT_FALSE(channelAlive.isNull());
    delete channel;
}

} // namespace
