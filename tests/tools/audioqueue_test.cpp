// The sink-to-writer queue: sequence-numbered samples through a tiny capacity from one thread
// to another arrive complete, in order and once; a block that does not fit is refused whole.
#include "audioqueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using Sample = AudioQueue::Sample;

TEST(AudioQueue, RefusesWhatDoesNotFitWhole)
{
    // A capacity of 5 is rounded up, and the counts below depend on the 8 slots: 6 fit, 3 more
    // would need 9, then 2 fill the queue exactly.
    AudioQueue q(5); // 8 slots
    std::vector<Sample> block(6, Sample(1.0, 2.0));
    EXPECT_TRUE(q.push(block.data(), 6));
    EXPECT_FALSE(q.push(block.data(), 3));
    EXPECT_TRUE(q.push(block.data(), 2));
    // An empty block is accepted even though the queue is now full.
    EXPECT_TRUE(q.push(block.data(), 0));
    std::vector<Sample> out(10);
    EXPECT_EQ(q.pop(out.data(), 10), 8);
    EXPECT_EQ(q.pop(out.data(), 10), 0);
    // The total counts accepted samples only, without the refused 3, and popping does not lower
    // it.
    EXPECT_EQ(q.pushed(), 8);
}

TEST(AudioQueue, TwoThreadsLoseReorderAndRepeatNothing)
{
    AudioQueue q(16);
    const int64_t total = 200000;
    std::thread producer([&] {
        std::vector<Sample> block(7);
        for (int64_t next = 0; next < total;) {
            // Block sizes run from 1 to 7 and are cut at the end: next = 3 gives 4 samples, next =
            // 7 gives 1.
            const int64_t n = std::min<int64_t>(1 + next % 7, total - next);
            for (int64_t i = 0; i < n; ++i)
                block[size_t(i)] = Sample(double(next + i), -double(next + i));
            // The number advances only on success, so a refused block is built again with the same
            // values.
            if (q.push(block.data(), n))
                next += n;
            else
                std::this_thread::yield();
        }
    });
    std::vector<Sample> out(5);
    int64_t expected = 0;
    bool inOrder = true;
    while (expected < total) {
        const int64_t n = q.pop(out.data(), 5);
        for (int64_t i = 0; i < n; ++i, ++expected)
            inOrder = inOrder && out[size_t(i)].re == double(expected) &&
                      out[size_t(i)].im == -double(expected);
        if (n == 0)
            std::this_thread::yield();
    }
    // After the join nothing more can be pushed, so a leftover sample would be a repeat.
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(q.pop(out.data(), 5), 0);
}
