// Initialisation, status texts and aligned allocation of the platform layer.
#include "platform/ipp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

// Checks the platform layer's start-up call, its status texts and its aligned allocators. The
// tests share no state and can run in any order; checkAllocation is instantiated once for each
// allocator passed to it. ippInit is called twice because a repeated call has to succeed as well.
TEST(IppCore, InitSucceeds)
{
    EXPECT_EQ(ippInit(), ippStsNoErr);
    EXPECT_EQ(ippInit(), ippStsNoErr);
}

TEST(IppCore, EveryStatusHasItsNamedText)
{
    struct Named {
        IppStatus status;
        const char* name;
    };
    const Named statuses[] = {
        {ippStsNoErr, "ippStsNoErr"},
        {ippStsBadArgErr, "ippStsBadArgErr"},
        {ippStsSizeErr, "ippStsSizeErr"},
        {ippStsNullPtrErr, "ippStsNullPtrErr"},
        {ippStsMemAllocErr, "ippStsMemAllocErr"},
        {ippStsFftOrderErr, "ippStsFftOrderErr"},
        {ippStsFftFlagErr, "ippStsFftFlagErr"},
        {ippStsHintErr, "ippStsHintErr"},
        {ippStsToneMagnErr, "ippStsToneMagnErr"},
        {ippStsToneFreqErr, "ippStsToneFreqErr"},
        {ippStsTonePhaseErr, "ippStsTonePhaseErr"},
        {ippStsNonIntelCpu, "ippStsNonIntelCpu"},
    };
    for (const Named& s : statuses) {
        SCOPED_TRACE(s.name);
        const char* text = ippGetStatusString(s.status);
        ASSERT_NE(text, nullptr);
        const std::string prefix = std::string(s.name) + ": ";
        const std::string t(text);
        EXPECT_EQ(t.compare(0, prefix.size(), prefix), 0) << t;
        EXPECT_GT(t.size(), prefix.size()) << "no description";
        // Compares pointers, not characters, so a text built in a new buffer on each call would
        // fail.
        EXPECT_EQ(ippGetStatusString(s.status), text) << "not a constant text";
    }
    EXPECT_STREQ(ippGetStatusString(ippStsNonIntelCpu),
                 "ippStsNonIntelCpu: The target CPU is not Genuine Intel.");
}

TEST(IppCore, UnknownStatusGetsAConstantText)
{
    // INT32_MIN has no positive counterpart in 32 bits, so a lookup that negates the status would
    // overflow on it.
    for (IppStatus s : {1, -1, -1000, 12345, INT32_MIN, INT32_MAX}) {
        const char* text = ippGetStatusString(s);
        ASSERT_NE(text, nullptr) << s;
        EXPECT_GT(std::strlen(text), 0u);
        EXPECT_EQ(ippGetStatusString(s), text);
        EXPECT_STRNE(text, ippGetStatusString(ippStsNoErr));
    }
}

template <typename T>
void checkAllocation(T* (*alloc)(int))
{
    for (int len : {0, -1, -100000}) {
        T* p = alloc(len);
        EXPECT_EQ(p, nullptr) << len;
        // p is expected to be null here, so this also exercises freeing null.
        ippsFree(p);
    }
    for (int len : {1, 3, 64, 1000, 16384}) {
        T* p = alloc(len);
        ASSERT_NE(p, nullptr) << len;
        // The length 1 and 3 blocks matter too: alignment must not depend on the size asked for.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u) << len;
        std::memset(static_cast<void*>(p), 0x5a,
                    std::size_t(len) * sizeof(T)); // the whole block is usable
        ippsFree(p);
    }
}

TEST(IppCore, AllocationIsAlignedAndSizeBelowOneGivesNull)
{
    checkAllocation(ippsMalloc_8u);
    checkAllocation(ippsMalloc_32f);
    checkAllocation(ippsMalloc_64f);
    checkAllocation(ippsMalloc_32fc);
    checkAllocation(ippsMalloc_64fc);
    // Memory from ippsMalloc_8u must be releasable by ippFree as well as by ippsFree, and both
    // must accept null.
    Ipp8u* p = ippsMalloc_8u(100);
    ASSERT_NE(p, nullptr);
    ippFree(p);
    ippFree(nullptr);
    ippsFree(nullptr);
}
