#include "state/BackgroundRelease.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace kestrova;

namespace {

// Tells on which thread it was destroyed.
class Probe {
public:
    explicit Probe(std::promise<std::thread::id>* destroyedOn) : destroyedOn_(destroyedOn) {}
    Probe(const Probe&) = delete;
    ~Probe() { destroyedOn_->set_value(std::this_thread::get_id()); }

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
