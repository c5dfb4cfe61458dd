#include "state/BackgroundHeld.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>

using namespace kestrova;

namespace {

// Tells on which thread it was destroyed (when given where to).
class HoldProbe {
public:
    explicit HoldProbe(std::promise<std::thread::id>* destroyedOn) : destroyedOn_(destroyedOn) {}
    HoldProbe(const HoldProbe&) = delete;
    ~HoldProbe() {
        if (destroyedOn_) destroyedOn_->set_value(std::this_thread::get_id());
    }

private:
    std::promise<std::thread::id>* destroyedOn_;
};

}  // namespace

// However the last hold ends (replaced, reset, or with its owner), the object is destroyed on a
// pool thread; held again as it is, it stays.
TEST(BackgroundHeld, TheObjectHeldLastIsDestroyedOffTheCallingThread) {
    struct Case {
        const char* how;
        std::function<void(std::optional<BackgroundHeld<HoldProbe>>&)> letGo;
    } cases[] = {
        {"replaced", [](auto& held) { *held = std::make_shared<HoldProbe>(nullptr); }},
        {"reset", [](auto& held) { held->reset(); }},
        {"with its owner", [](auto& held) { held.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        std::promise<std::thread::id> destroyed;
        auto gone = destroyed.get_future();
        std::optional<BackgroundHeld<HoldProbe>> held;
        held.emplace();
        auto probe = std::make_shared<HoldProbe>(&destroyed);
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
