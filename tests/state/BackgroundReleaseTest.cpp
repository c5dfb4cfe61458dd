#include "state/BackgroundHeld.h"
#include "state/BackgroundRelease.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>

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

TEST(BackgroundRelease, AnotherHoldKeepsItAlive) {
    std::promise<std::thread::id> destroyed;
    auto gone = destroyed.get_future();
    auto kept = std::make_shared<Probe>(&destroyed);
    releaseInBackground(kept);
    QThreadPool::globalInstance()->waitForDone();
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
        QThreadPool::globalInstance()->waitForDone();
        EXPECT_EQ(gone.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        c.letGo(held);
        ASSERT_EQ(gone.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_NE(gone.get(), std::this_thread::get_id());
    }
}
