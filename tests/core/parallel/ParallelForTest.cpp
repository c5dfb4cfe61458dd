#include "core/parallel/ParallelFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace kestrova;

TEST(ParallelFor, RunsEveryIndexExactlyOnce) {
    struct Case {
        size_t count;
        int threads;
    };
    for (Case c : {Case {0, 0}, Case {1, 0}, Case {7, 3}, Case {1000, 0}, Case {1000, 1}, Case {5, 64}}) {
        SCOPED_TRACE(testing::Message() << c.count << " items on " << c.threads << " threads");
        std::vector<std::atomic<int>> runs(c.count);
        parallelFor(c.count, [&](size_t i) { ++runs[i]; }, c.threads);
        for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    }
}

TEST(ParallelFor, SpreadsOverSeveralThreadsIncludingTheCaller) {
    std::mutex lock;
    std::set<std::thread::id> seen;
    std::atomic<int> waiting {0};
    // Each of the first four items waits until four are running at once, which only several
    // threads can bring about (given up after a while, so that a fault fails rather than hangs).
    parallelFor(64, [&](size_t i) {
        if (i < 4) {
            ++waiting;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (waiting.load() < 4 && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
        }
        std::lock_guard guard(lock);
        seen.insert(std::this_thread::get_id());
    }, 4);
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_TRUE(seen.count(std::this_thread::get_id()));
}

TEST(ParallelFor, FirstExceptionReachesTheCallerAndStopsTheRest) {
    std::atomic<int> ran {0};
    std::atomic<bool> thrown {false};
    EXPECT_THROW(parallelFor(100000, [&](size_t i) {
        ++ran;
        if (i == 10) {
            thrown = true;
            throw std::runtime_error("item 10");
        }
        // Later items wait for the throw and then take a moment each, so neither a busy machine
        // nor the short time the throw takes to unwind lets them race to the end; were nothing
        // stopped, the loop would run (and count) them all.
        if (i > 10) {
            for (int spin = 0; !thrown && spin < 200000; ++spin) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }, 4), std::runtime_error);
    EXPECT_LT(ran.load(), 1000);
}
