#include "state/LockedFlag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kestrova;

TEST(LockedFlag, StartsFalseAndASetOnOneThreadIsSeenOnAnother)
{
    LockedFlag flag;
    EXPECT_FALSE(flag.get());

    std::thread writer([&] { flag.set(true); });
    writer.join();
    EXPECT_TRUE(flag.get());

    // The cancellation pattern: a worker polls until the GUI side sets the flag.
    flag.set(false);
    std::atomic<bool> started {false};
    std::thread worker([&] {
        started = true;
        while (!flag.get()) std::this_thread::yield();
    });
    while (!started) std::this_thread::yield();
    flag.set(true);
    worker.join();
    EXPECT_TRUE(flag.get());
}
