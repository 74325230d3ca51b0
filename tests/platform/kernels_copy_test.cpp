// The streaming copy: every length up to a few vector steps and some long ones, at every
// alignment of source and destination, against the source; nothing written outside; refusals.
#include "kernels.h"

#include <gtest/gtest.h>

#include <vector>

TEST(StreamCopy, CopiesExactlyTheSamplesAtEveryAlignment)
{
    const int lengths[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 33, 64, 1000, 4097, 70001};
    for (int len : lengths) {
        for (int shift = 0; shift < 4; ++shift) {
            // shift moves the destination by a sample past a 64-byte line: all four offsets.
            std::vector<Ipp64fc> src(size_t(len) + 8), dst(size_t(len) + 16);
            for (size_t i = 0; i < src.size(); ++i)
                src[i] = Ipp64fc{double(i) + 0.25, -double(i)};
            for (Ipp64fc& v : dst)
                v = Ipp64fc{-7.0, -7.0};
            ASSERT_EQ(velmorCopy_64fc(src.data() + 1, dst.data() + 4 + shift, len), ippStsNoErr);
            for (size_t i = 0; i < dst.size(); ++i) {
                const long k = long(i) - 4 - shift;
                const bool inside = k >= 0 && k < len;
                const Ipp64fc want = inside ? src[size_t(k) + 1] : Ipp64fc{-7.0, -7.0};
                ASSERT_TRUE(dst[i].re == want.re && dst[i].im == want.im)
                    << "len " << len << " shift " << shift << " at " << i;
            }
        }
    }
}

TEST(StreamCopy, RefusesWritingNothing)
{
    Ipp64fc a[2] = {{1, 2}, {3, 4}}, b[2] = {{9, 9}, {9, 9}};
    EXPECT_EQ(velmorCopy_64fc(nullptr, b, 2), ippStsNullPtrErr);
    EXPECT_EQ(velmorCopy_64fc(a, nullptr, 2), ippStsNullPtrErr);
    EXPECT_EQ(velmorCopy_64fc(a, b, 0), ippStsSizeErr);
    EXPECT_EQ(velmorCopy_64fc(a, b, -1), ippStsSizeErr);
    EXPECT_TRUE(b[0].re == 9 && b[1].im == 9);
}
