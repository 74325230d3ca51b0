// Virtual-table slots of virtual member functions, for the tests that check the order in which
// an interface declares its operations (a host calls them by position).
#pragma once

#include <QObject>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

// Slot of a pointer to a virtual member function. Itanium C++ ABI: the pointer holds 1 + the
// byte offset of the slot.
template <typename M>
std::ptrdiff_t vslot(M member)
{
    static_assert(sizeof(M) == 2 * sizeof(std::ptrdiff_t), "Itanium member pointer expected");
    std::ptrdiff_t words[2];
    std::memcpy(words, &member, sizeof member);
    EXPECT_EQ(words[0] & 1, 1) << "not a virtual function";
    return (words[0] - 1) / std::ptrdiff_t(sizeof(void*));
}

// The slot right after QObject's own virtual functions (its last is disconnectNotify).
struct QObjectProbe : QObject
{
    static std::ptrdiff_t firstFree() { return vslot(&QObjectProbe::disconnectNotify) + 1; }
};
