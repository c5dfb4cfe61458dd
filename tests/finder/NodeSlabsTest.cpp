// The slabs the index builder's walk takes its nodes from: blocks taken on several threads and
// given back on another, and when a slab goes back.

#include "finder/NodeSlabs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

using namespace kestrova;

TEST(NodeSlabs, BlocksOfManyThreadsNeverOverlapAndEachSlabGoesBackWithItsLastBlockOnceItsThreadMovedOn) {
    const size_t before = NodeSlabs::slabsOut();
    // Node-sized blocks, several slabs' worth on each thread, each filled with its own byte.
    constexpr size_t kBytes = 216, kPerThread = 20000;
    constexpr int kThreads = 4;
    std::vector<std::vector<unsigned char*>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (size_t i = 0; i < kPerThread; ++i) {
                auto* block = static_cast<unsigned char*>(NodeSlabs::take(kBytes));
                std::memset(block, int((t * kPerThread + i) % 251), kBytes);
                taken[size_t(t)].push_back(block);
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_GE(NodeSlabs::slabsOut(), before + kThreads * 2);
    std::vector<unsigned char*> all;
    for (int t = 0; t < kThreads; ++t)
        for (size_t i = 0; i < kPerThread; ++i) {
            unsigned char* block = taken[size_t(t)][i];
            ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u);
            ASSERT_TRUE(std::all_of(block, block + kBytes, [&](unsigned char c) { return c == (t * kPerThread + i) % 251; }));
            all.push_back(block);
        }
    std::sort(all.begin(), all.end());
    for (size_t k = 1; k < all.size(); ++k) ASSERT_GE(size_t(all[k] - all[k - 1]), kBytes);
    // Given back on this thread: every slab goes, its threads having ended.
    for (unsigned char* block : all) NodeSlabs::give(block, kBytes);
    EXPECT_EQ(NodeSlabs::slabsOut(), before);

    // A slab its thread still fills stays while its blocks are all back, and goes with the thread.
    std::atomic<int> step{0};
    std::thread filling([&] {
        NodeSlabs::give(NodeSlabs::take(kBytes), kBytes);
        step = 1;
        step.notify_all();
        step.wait(1);
    });
    step.wait(0);
    EXPECT_EQ(NodeSlabs::slabsOut(), before + 1);
    step = 2;
    step.notify_all();
    filling.join();
    EXPECT_EQ(NodeSlabs::slabsOut(), before);
}
