#include "state/ReadingRun.h"

#include "support/TempDir.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <thread>

using namespace kestrova;
using namespace kestrova::test;

namespace {

constexpr int kLimitMs = 30000;

// Work that holds its thread until the test lets it go, as a read that does not answer would.
struct Held {
    std::shared_ptr<std::promise<void>> latch = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = latch->get_future().share();
    std::shared_ptr<std::atomic<bool>> began = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);

    // The work; `readingDone`: it says first that it reads no more.
    std::function<int(const ReadingControl&)> work(bool readingDone = false) const {
        return [released = released, began = began, ended = ended, readingDone](const ReadingControl& run) {
            if (readingDone) run.stop()->readingDone();
            began->store(true);
            released.wait();
            ended->store(true);
            return 1;
        };
    }
    void release() const { latch->set_value(); }
};

// Until the threads of reading runs are down to `count`: a run that waits for one left behind
// keeps no thread of its own.
bool threadsDownTo(int count) {
    return QTest::qWaitFor([count] { return ReadingRun::threadsGoing() <= count; }, kLimitMs);
}

}  // namespace

// Each test counts the threads of reading runs from what it found going. Runs an earlier test
// stopped end on their own, at any moment on a busy machine: they are let end first, so that no
// count changes under a test but by its own runs.
class ReadingRunTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(threadsDownTo(0)) << "a run of an earlier test never ended"; }
};

// A run on a mount where a stopped run still reads waits for it, keeping no thread, and starts
// when that one ends; a run on another mount starts at once beside it.
TEST_F(ReadingRunTest, ARunWaitsOnlyForOneLeftBehindOnItsMount) {
    TempDir dir;
    const int before = ReadingRun::threadsGoing();
    ReadingRun run;
    const Held stuck;
    run.start<int>(dir / "a", stuck.work(), [](int) { ADD_FAILURE() << "a stopped run's result came"; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return stuck.began->load(); }, kLimitMs));

    std::optional<int> second;
    auto secondRan = std::make_shared<std::atomic<bool>>(false);
    run.start<int>(dir / "b", [secondRan](const ReadingControl&) { return secondRan->store(true), 2; },
                   [&](int r) { second = r; });
    ASSERT_TRUE(threadsDownTo(before + 1));
    EXPECT_FALSE(secondRan->load()) << "it started beside the one left behind on its mount";
    EXPECT_TRUE(run.isRunning());

    // Elsewhere: at once, though the first still holds its thread.
    std::optional<int> elsewhere;
    ReadingRun other;
    other.start<int>("/proc/version", [](const ReadingControl&) { return 3; }, [&](int r) { elsewhere = r; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return elsewhere.has_value(); }, kLimitMs));
    EXPECT_FALSE(second.has_value());

    stuck.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.has_value(); }, kLimitMs));
    EXPECT_EQ(second, 2);
    EXPECT_FALSE(run.isRunning());
    EXPECT_TRUE(threadsDownTo(before));
}

// A run left behind that says it reads no more (it decodes what it holds) holds up nobody.
TEST_F(ReadingRunTest, ARunThatReadsNoMoreHoldsUpNone) {
    TempDir dir;
    ReadingRun run;
    const Held decoding;
    run.start<int>(dir / "big.heic", decoding.work(true), [](int) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return decoding.began->load(); }, kLimitMs));
    std::optional<int> next;
    run.start<int>(dir / "small.jpg", [](const ReadingControl&) { return 2; }, [&](int r) { next = r; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return next.has_value(); }, kLimitMs));
    EXPECT_FALSE(decoding.ended->load());
    decoding.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return decoding.ended->load(); }, kLimitMs));
}

// The run is said to wait only once the one it waits for has given no sign of life for a while,
// and no longer once it starts.
TEST_F(ReadingRunTest, WaitingIsSaidOnlyAfterTheOneLeftBehindWentQuiet) {
    TempDir dir;
    const int before = ReadingRun::threadsGoing();
    ReadingRun run(QStringLiteral("Still waits."));
    const Held stuck;
    const auto quietFrom = StopToken::Clock::now();
    run.start<int>(dir / "a", stuck.work(), [](int) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return stuck.began->load(); }, kLimitMs));
    QSignalSpy said(&run, &ReadingRun::waitingChanged);
    std::optional<int> second;
    run.start<int>(dir / "b", [](const ReadingControl&) { return 2; }, [&](int r) { second = r; });
    EXPECT_FALSE(run.isWaiting());
    ASSERT_TRUE(said.wait(kLimitMs));
    EXPECT_TRUE(run.isWaiting());
    EXPECT_GE(StopToken::Clock::now() - quietFrom, ReadingRun::kQuietBeforeWaiting);
    EXPECT_EQ(run.waitingText(), "Still waits.");

    stuck.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.has_value(); }, kLimitMs));
    EXPECT_FALSE(run.isWaiting());
    EXPECT_EQ(said.count(), 2);
    EXPECT_TRUE(threadsDownTo(before));
}

// The object's end waits for no run: a run waiting for one left behind goes with it, with
// everything its work holds, and the one left behind still ends cleanly, its result dropped.
TEST_F(ReadingRunTest, ItsEndWaitsForNoRunAndDropsTheOneWaiting) {
    TempDir dir;
    const int before = ReadingRun::threadsGoing();
    const Held stuck;
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> heldByWaitingRun = held;
    {
        ReadingRun run;
        run.start<int>(dir / "a", stuck.work(), [](int) { ADD_FAILURE() << "a stopped run's result came"; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return stuck.began->load(); }, kLimitMs));
        run.start<int>(dir / "a", [held = std::move(held)](const ReadingControl&) { return *held; }, [](int) {});
        ASSERT_TRUE(threadsDownTo(before + 1));
    }
    EXPECT_TRUE(heldByWaitingRun.expired());
    stuck.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return stuck.ended->load() && ReadingRun::threadsGoing() == before; }, kLimitMs));
    QCoreApplication::processEvents();  // the stopped run's result, dropped
}

// The result of a run stopped before it came (a scan's tree of millions of nodes) is let go off
// the window's thread, whose freeing would freeze it.
TEST_F(ReadingRunTest, AResultNobodyTakesIsLetGoOffTheWindowThread) {
    // -1 while held; then whether it was let go on the window's thread.
    struct Probe {
        std::shared_ptr<std::atomic<int>> freedOnWindow;
        std::thread::id window;
        Probe(std::shared_ptr<std::atomic<int>> f, std::thread::id w) : freedOnWindow(std::move(f)), window(w) {}
        Probe(Probe&&) = default;
        ~Probe() {
            if (freedOnWindow) freedOnWindow->store(std::this_thread::get_id() == window ? 1 : 0);
        }
    };
    TempDir dir;
    const int before = ReadingRun::threadsGoing();
    const Held slow;
    auto freed = std::make_shared<std::atomic<int>>(-1);
    ReadingRun run;
    run.start<Probe>(
        dir / "tree",
        [slow, freed, window = std::this_thread::get_id()](const ReadingControl& control) {
            slow.work()(control);
            return Probe(freed, window);
        },
        [](Probe) { ADD_FAILURE() << "a stopped run's result came"; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.began->load(); }, kLimitMs));
    run.stop();
    slow.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return freed->load() != -1 && ReadingRun::threadsGoing() == before; }, kLimitMs));
    EXPECT_EQ(freed->load(), 0);
}

