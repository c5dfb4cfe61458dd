/*
 * Checks that a LayoutRunner drops a superseded run. Request "a" spins on its stop flag until
 * request "b" is made. After that, a's flag reads true and a's apply callback never runs. Only b's
 * result of 2 is applied, and the runner then reports it is no longer computing.
 */
#include "visualisations/LayoutRunner.h"

#include <QObject>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

using namespace kestrova;

TEST(LayoutRunner, ASupersededRunSeesItsStopFlagAndOnlyTheCurrentResultArrives) {
    QObject context;
    LayoutRunner<int> runner(&context);
    std::promise<void> started;
    std::promise<bool> stopped;
    runner.request(
        "a", nullptr,
        [&](const std::atomic<bool>& stop) {
            started.set_value();
            // A long layout checking its flag; bounded so a broken flag fails instead of hanging.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!stop.load() && std::chrono::steady_clock::now() < deadline) {}
            stopped.set_value(stop.load());
            return 1;
        },
        [](int&&) { ADD_FAILURE() << "a superseded result was applied"; });
    // Waiting for "a" to start makes sure "b" supersedes a run already in progress rather than one
    // still queued; only then does the stop flag have to be seen from inside the computation.
    ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    QObject applied;  // named when b arrives
    QSignalSpy spy(&applied, &QObject::objectNameChanged);
    int result = 0;
    runner.request("b", nullptr, [] { return 2; }, [&](int&& value) {
        result = value;
        applied.setObjectName("b");
    });
    auto flag = stopped.get_future();
    ASSERT_EQ(flag.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(flag.get());
    ASSERT_TRUE(spy.count() > 0 || spy.wait(30000));
    EXPECT_EQ(result, 2);
    EXPECT_FALSE(runner.isComputing());
}
