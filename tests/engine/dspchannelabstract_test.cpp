// The channel interface: its meta-object and the fixed order of its virtual operations.
#include "engine/host/dspchannelabstract.h"
#include "support/vslot.h"

#include <QMetaMethod>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

TEST(DspChannelAbstract, SignalsInOrderAndNothingElse)
{
    const QMetaObject& mo = DspChannelAbstract::staticMetaObject;
    EXPECT_STREQ(mo.className(), "DspChannelAbstract");
    EXPECT_EQ(mo.superClass(), &QObject::staticMetaObject);
    // methodCount includes the inherited methods and methodOffset is the index of the first own
    // one, so the difference is the number the class itself declares. The equal counts and offsets
    // below show in the same way that it has no properties or enumerators of its own.
    ASSERT_EQ(mo.methodCount() - mo.methodOffset(), 2);
    EXPECT_EQ(mo.method(mo.methodOffset()).methodSignature(), QByteArray("readyRead()"));
    EXPECT_EQ(mo.method(mo.methodOffset() + 1).methodSignature(), QByteArray("smeter(Real)"));
    EXPECT_EQ(mo.method(mo.methodOffset() + 1).methodType(), QMetaMethod::Signal);
    EXPECT_EQ(mo.propertyCount(), mo.propertyOffset());
    EXPECT_EQ(mo.enumeratorCount(), mo.enumeratorOffset());
}

TEST(DspChannelAbstract, ThirtyEightOperationsFollowQObjectsInTheirFixedOrder)
{
    using C = DspChannelAbstract;
    // Each entry is the place of one operation in the virtual table. Callers compiled against the
    // interface reach an operation through that place, so inserting or moving a declaration would
    // make them call a different one.
    const std::ptrdiff_t positions[] = {
        vslot(&C::start),          vslot(&C::stop),             vslot(&C::isRunning),
        vslot(&C::inputBuffer),    vslot(&C::txBuffer),         vslot(&C::iqBuffer),
        vslot(&C::setTxBuffer),    vslot(&C::transmit),         vslot(&C::resetTx),
        vslot(&C::setTxLatency),   vslot(&C::setSrcSampleRate), vslot(&C::srcSampleRate),
        vslot(&C::setDstSampleRate), vslot(&C::dstSampleRate),  vslot(&C::setTxSampleRate),
        vslot(&C::txSampleRate),   vslot(&C::setMode),          vslot(&C::mode),
        vslot(&C::setAgcLevel),    vslot(&C::agcLevel),         vslot(&C::setAgcMaxGain),
        vslot(&C::agcMaxGain),     vslot(&C::setAgcEnabled),    vslot(&C::isAgcEnabled),
        vslot(&C::setAgcMode),     vslot(&C::agcMode),          vslot(&C::setAutoNotch),
        vslot(&C::autoNotch),      vslot(&C::setVolume),        vslot(&C::volume),
        vslot(&C::setFrequency),   vslot(&C::frequency),        vslot(&C::setFilter),
        vslot(&C::filterLow),      vslot(&C::filterHigh),       vslot(&C::setCwPitch),
        vslot(&C::cwPitch),        vslot(&C::process),
    };
    // The loop below uses the literal 38, so a shorter list has to stop here before it is read
    // past its end.
    ASSERT_EQ(sizeof positions / sizeof positions[0], 38u);
    for (std::size_t i = 0; i < 38; ++i)
        EXPECT_EQ(positions[i], QObjectProbe::firstFree() + std::ptrdiff_t(i)) << "operation " << i + 1;
}
