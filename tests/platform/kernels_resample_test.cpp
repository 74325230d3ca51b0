// The resampler's lane conversions against plain per-sample casts, with the SSE2 bodies and
// (where the processor has them) the AVX2 ones; refusals of every kernel. The polyphase loop
// itself is checked to the bit against a direct reference in the resampler's tests.
#include "platform/kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Runs body once with the SSE2 bodies and once with the AVX2 ones where available.
template <typename Body>
void forEachWidth(Body body)
{
    const bool saved = velmorUsesAvx2();
    std::vector<bool> widths{false};
    if (velmorSetAvx2(true))
        widths.push_back(true);
    for (bool wide : widths) {
        ASSERT_EQ(velmorSetAvx2(wide), wide);
        SCOPED_TRACE(wide ? "AVX2" : "SSE2");
        body();
    }
    velmorSetAvx2(saved);
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

TEST(ResampleKernels, SplitAndJoinMatchPlainCastsAndStayInBounds)
{
    forEachWidth([] {
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0.0, 1e3);
        const int lengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 1000, 4097};
        for (int len : lengths) {
            std::vector<Ipp64fc> in(static_cast<size_t>(len));
            for (Ipp64fc& v : in)
                v = Ipp64fc{noise(rng), noise(rng)};
            // One guard value past the end of each destination.
            std::vector<Ipp32f> re(size_t(len) + 1, -7.0f), im(size_t(len) + 1, -7.0f);
            ASSERT_EQ(velmorConvertSplit_64fc32f(in.data(), re.data(), im.data(), len),
                      ippStsNoErr);
            for (int i = 0; i < len; ++i) {
                ASSERT_TRUE(sameBits(re[size_t(i)], float(in[size_t(i)].re))) << len << " " << i;
                ASSERT_TRUE(sameBits(im[size_t(i)], float(in[size_t(i)].im))) << len << " " << i;
            }
            ASSERT_EQ(re[size_t(len)], -7.0f);
            ASSERT_EQ(im[size_t(len)], -7.0f);

            std::vector<Ipp64fc> out(size_t(len) + 1, Ipp64fc{-7.0, -7.0});
            ASSERT_EQ(velmorConvertJoin_32f64fc(re.data(), im.data(), out.data(), len),
                      ippStsNoErr);
            for (int i = 0; i < len; ++i) {
                ASSERT_TRUE(sameBits(out[size_t(i)].re, double(re[size_t(i)]))) << len << " " << i;
                ASSERT_TRUE(sameBits(out[size_t(i)].im, double(im[size_t(i)]))) << len << " " << i;
            }
            ASSERT_EQ(out[size_t(len)].re, -7.0);
        }
    });
}

TEST(ResampleKernels, RefuseBadArgumentsWritingNothing)
{
    Ipp64fc c[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    Ipp32f re[4] = {-1, -1, -1, -1}, im[4] = {-1, -1, -1, -1};
    EXPECT_EQ(velmorConvertSplit_64fc32f(nullptr, re, im, 4), ippStsNullPtrErr);
    EXPECT_EQ(velmorConvertSplit_64fc32f(c, nullptr, im, 4), ippStsNullPtrErr);
    EXPECT_EQ(velmorConvertSplit_64fc32f(c, re, nullptr, 4), ippStsNullPtrErr);
    EXPECT_EQ(velmorConvertSplit_64fc32f(c, re, im, 0), ippStsSizeErr);
    EXPECT_EQ(re[0], -1.0f);
    EXPECT_EQ(im[0], -1.0f);
    EXPECT_EQ(velmorConvertJoin_32f64fc(nullptr, im, c, 4), ippStsNullPtrErr);
    EXPECT_EQ(velmorConvertJoin_32f64fc(re, nullptr, c, 4), ippStsNullPtrErr);
    EXPECT_EQ(velmorConvertJoin_32f64fc(re, im, nullptr, 4), ippStsNullPtrErr);
    EXPECT_EQ(velmorConvertJoin_32f64fc(re, im, c, -1), ippStsSizeErr);
    EXPECT_EQ(c[0].re, 1.0);

    // A one-phase pass-through design: ring of 16 plus its 14 mirrored entries.
    std::vector<float> ring(16 + 14, 1.0f), bank(16, 0.125f);
    VelmorPolyphase_32f k = {ring.data(), ring.data(), 15, 1, 1, bank.data(),
                             0, 0, nullptr, nullptr};
    float outRe[8] = {-1}, outIm[8] = {-1};
    int phase = 0, count = -5;
    EXPECT_EQ(velmorPolyphase_32f(nullptr, 0, 4, &phase, outRe, outIm, &count), ippStsNullPtrErr);
    EXPECT_EQ(velmorPolyphase_32f(&k, 0, 4, nullptr, outRe, outIm, &count), ippStsNullPtrErr);
    EXPECT_EQ(velmorPolyphase_32f(&k, 0, 4, &phase, nullptr, outIm, &count), ippStsNullPtrErr);
    EXPECT_EQ(velmorPolyphase_32f(&k, 0, 4, &phase, outRe, outIm, nullptr), ippStsNullPtrErr);
    EXPECT_EQ(velmorPolyphase_32f(&k, 0, 0, &phase, outRe, outIm, &count), ippStsSizeErr);
    k.decimation = 0;
    EXPECT_EQ(velmorPolyphase_32f(&k, 0, 4, &phase, outRe, outIm, &count), ippStsBadArgErr);
    k.decimation = 1;
    k.bank = nullptr;
    EXPECT_EQ(velmorPolyphase_32f(&k, 0, 4, &phase, outRe, outIm, &count), ippStsNullPtrErr);
    EXPECT_EQ(outRe[0], -1.0f);
    EXPECT_EQ(count, -5);
    EXPECT_EQ(phase, 0);

    // The same design accepted: four outputs, each the sum of 8 ones times 0.125.
    k.bank = bank.data();
    ASSERT_EQ(velmorPolyphase_32f(&k, 0, 4, &phase, outRe, outIm, &count), ippStsNoErr);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(phase, 0);
    EXPECT_EQ(outRe[3], 1.0f);
    EXPECT_EQ(outIm[0], 1.0f);
}
