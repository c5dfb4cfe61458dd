#include "state/BackgroundHeld.h"
#include "state/BackgroundRelease.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace kestrova;

namespace {

// Tells on which thread it was destroyed (when given where to).
class Probe {
public:
    explicit Probe(std::promise<std::thread::id>* destroyedOn) : destroyedOn_(destroyedOn) {}
    Probe(const Probe&) = delete;
    ~Probe() {
        if (destroyedOn_) destroyedOn_->set_value(std::this_thread::get_id());
    }

private:
    std::promise<std::thread::id>* destroyedOn_;
};

}  // namespace

TEST(BackgroundRelease, TheLastHoldIsLetGoOfOffTheCallingThread) {
    std::promise<std::thread::id> destroyed;
    auto gone = destroyed.get_future();
    releaseInBackground(std::make_shared<Probe>(&destroyed));
    ASSERT_EQ(gone.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(gone.get(), std::this_thread::get_id());
}

// Qt's raster painter splits a large fill over the global pool's threads and waits for them on
// the window's thread: releases that take long (millions of nodes) must leave that pool free.
TEST(BackgroundRelease, ReleasesUnderWayLeaveTheGlobalPoolFree) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    } gate;
    // An object whose destruction lasts until the gate opens.
    struct Slow {
        explicit Slow(Gate* g) : gate(g) {}
        Gate* gate;
        ~Slow() {
            std::unique_lock lock(gate->mutex);
            gate->opened.wait(lock, [this] { return gate->open; });
        }
    };
    const int threads = QThreadPool::globalInstance()->maxThreadCount();
    for (int i = 0; i < threads; ++i) releaseInBackground(std::make_shared<Slow>(&gate));
    std::promise<void> ran;
    auto done = ran.get_future();
    QThreadPool::globalInstance()->start([&ran] { ran.set_value(); });
    const bool free = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    {
        std::lock_guard lock(gate.mutex);
        gate.open = true;
    }
    gate.opened.notify_all();
    backgroundReleasePool().waitForDone();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(free) << "the global pool's threads were all letting go of objects";
}

TEST(BackgroundRelease, AnotherHoldKeepsItAlive) {
    std::promise<std::thread::id> destroyed;
    auto gone = destroyed.get_future();
    auto kept = std::make_shared<Probe>(&destroyed);
    releaseInBackground(kept);
    backgroundReleasePool().waitForDone();
    EXPECT_EQ(gone.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    kept.reset();
    ASSERT_EQ(gone.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(gone.get(), std::this_thread::get_id());
    releaseInBackground(std::shared_ptr<Probe>());  // nothing held: nothing to do
}

// However the last hold ends (replaced, reset, or with its owner), the object is destroyed on a
// pool thread; held again as it is, it stays.
TEST(BackgroundHeld, TheObjectHeldLastIsDestroyedOffTheCallingThread) {
    struct Case {
        const char* how;
        std::function<void(std::optional<BackgroundHeld<Probe>>&)> letGo;
    } cases[] = {
        {"replaced", [](auto& held) { *held = std::make_shared<Probe>(nullptr); }},
        {"reset", [](auto& held) { held->reset(); }},
        {"with its owner", [](auto& held) { held.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        std::promise<std::thread::id> destroyed;
        auto gone = destroyed.get_future();
        std::optional<BackgroundHeld<Probe>> held;
        held.emplace();
        auto probe = std::make_shared<Probe>(&destroyed);
        *held = probe;
        *held = probe;  // the same again: still held
        EXPECT_EQ(held->get(), probe);
        probe.reset();
        backgroundReleasePool().waitForDone();
        EXPECT_EQ(gone.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        c.letGo(held);
        ASSERT_EQ(gone.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_NE(gone.get(), std::this_thread::get_id());
    }
}
