#include "core/scan/ScanStallWatch.h"

#include <system_error>
#include <utility>

namespace kestrova {

namespace {

// How long the watch waits before it looks again when the scan waits on nothing it can name
// (its workers between two folders).
constexpr std::chrono::milliseconds kLookAgain {250};

}  // namespace

ScanStallWatch::ScanStallWatch(const Callback& callback, const CancelCheck& isCancelled)
    : callback_(callback), isCancelled_(isCancelled), lastReport_(Clock::now().time_since_epoch().count()) {
    if (!callback_) return;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // Without a watch the scan goes on; only its stall reports are lost.
    }
}

ScanStallWatch::~ScanStallWatch() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
        subject_ = {};
        onCancel_ = {};
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ScanStallWatch::watch(Subject subject, std::function<void()> onCancel) {
    std::lock_guard lock(lock_);
    subject_ = std::move(subject);
    onCancel_ = std::move(onCancel);
}

void ScanStallWatch::reported() {
    lastReport_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

void ScanStallWatch::run() {
    std::unique_lock lock(lock_);
    while (!stopping_) {
        const Clock::time_point due =
            Clock::time_point(Clock::duration(lastReport_.load(std::memory_order_relaxed))) + kStallTime;
        const Clock::time_point now = Clock::now();
        if (now < due) {
            wake_.wait_until(lock, due);
            continue;
        }
        // A cancelled scan held on a folder that never answers wants no reports, and its watch
        // goes at once rather than with the scan.
        const bool stop = isCancelled_ && isCancelled_();
        std::optional<ScanProgress> progress;
        if (!stop && subject_) progress = subject_();
        if (!stop && !progress) {
            wake_.wait_until(lock, now + kLookAgain);
            continue;
        }
        bool goOn = !stop;
        if (goOn) {
            lastReport_.store(now.time_since_epoch().count(), std::memory_order_relaxed);
            lock.unlock();
            goOn = callback_(*progress);
            lock.lock();
        }
        if (!goOn) {
            cancelled_.store(true, std::memory_order_relaxed);
            if (onCancel_) onCancel_();
            return;
        }
    }
}

}  // namespace kestrova
