#include "state/RunSlot.h"

#include "core/parallel/ParallelFor.h"
#include "platform/BackgroundPriority.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

using namespace kestrova;

namespace {

// How each thread of a run's work was scheduled.
struct Seen {
    int64_t tid;
    int niceness;
    bool ioIdle;
};

struct Observed {
    std::vector<Seen> seen;
    size_t workers = 0;  // the threads the work was allowed
};

// Starts a run whose work spreads over run.threads() threads, every one of which takes part
// (each item waits until all have come), and returns what each thread was running at.
Observed observeRun(RunSlot& slot, int priority) {
    std::function<Observed(const RunControl&)> work = [](const RunControl& run) {
        Observed out;
        out.workers = size_t(parallelForThreadCount(run.threads()));
        std::mutex lock;
        std::condition_variable allCame;
        std::set<int64_t> threads;
        parallelFor(out.workers * 4, [&](size_t) {
            const int64_t tid = BackgroundPriority::currentThreadId();
            std::unique_lock hold(lock);
            out.seen.push_back({tid, BackgroundPriority::nicenessOf(tid), BackgroundPriority::isIoIdle(tid)});
            threads.insert(tid);
            allCame.notify_all();
            allCame.wait_for(hold, std::chrono::seconds(10), [&] { return threads.size() >= out.workers; });
        }, run.threads());
        return out;
    };
    std::optional<Observed> result;
    slot.start<Observed>(std::move(work), [&](Observed o) { result = std::move(o); }, nullptr, priority);
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
    return result.value_or(Observed {});
}

size_t distinctThreads(const Observed& o) {
    std::set<int64_t> tids;
    for (const Seen& s : o.seen) tids.insert(s.tid);
    return tids.size();
}

}  // namespace

// A background run yields to the machine: every thread of its work at the lower CPU niceness
// and the idle I/O class, on at most half the processors. A user's run after it, on the very
// same pool thread, is back at the process's own priority with every processor.
TEST(RunSlotTest, BackgroundRunsLoweredOnHalfTheProcessorsUserRunsUntouched) {
    QObject context;
    QThreadPool pool;
    pool.setMaxThreadCount(1);  // one pool thread: the user's run reuses the background run's
    RunSlot slot(&context, &pool);
    const int baseline = BackgroundPriority::nicenessOf(BackgroundPriority::currentThreadId());
    const size_t processors = size_t(parallelForThreadCount(0));

    const Observed background = observeRun(slot, -1);
    ASSERT_FALSE(background.seen.empty());
    EXPECT_EQ(background.workers, std::max<size_t>(1, processors / 2));
    EXPECT_LE(distinctThreads(background), std::max<size_t>(1, processors / 2));
    for (const Seen& s : background.seen) {
        EXPECT_EQ(s.niceness, std::max(baseline, BackgroundPriority::kNiceness)) << "thread " << s.tid;
        EXPECT_TRUE(s.ioIdle) << "thread " << s.tid;
    }

    const Observed user = observeRun(slot, 0);
    ASSERT_FALSE(user.seen.empty());
    EXPECT_EQ(user.workers, processors);
    EXPECT_EQ(distinctThreads(user), processors);
    for (const Seen& s : user.seen) {
        EXPECT_EQ(s.niceness, baseline) << "thread " << s.tid;
        EXPECT_FALSE(s.ioIdle) << "thread " << s.tid;
    }
    pool.waitForDone();
}
