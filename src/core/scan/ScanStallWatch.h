#pragma once

#include "core/scan/ScanProgress.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace kestrova {

// Watches one scan from a thread of its own: once nothing was reported for kStallTime, it reports
// what the scan waits on (its root while the root is being opened, then a folder being listed),
// and again after each further kStallTime without a report, until the scan ends, is cancelled or
// a report answers false. A scan held by a slow mount, or by one that stopped answering, so names
// the folder it waits on from its first half second, before its first folder is listed.
class ScanStallWatch {
public:
    // Receives a stall report; returns false to cancel the scan.
    using Callback = std::function<bool(const ScanProgress&)>;
    // Answers true once the scan is to stop.
    using CancelCheck = std::function<bool()>;
    // What the scan waits on now, with its totals so far; nothing while it waits on nothing.
    using Subject = std::function<std::optional<ScanProgress>()>;

    // Starts watching at once. Without a callback nothing is watched; without a thread to spare
    // the scan goes on unwatched. Both functions are the scan's and outlive the watch.
    ScanStallWatch(const Callback& callback, const CancelCheck& isCancelled);
    // Stops watching and waits for the watch's thread.
    ~ScanStallWatch();
    ScanStallWatch(const ScanStallWatch&) = delete;
    ScanStallWatch& operator=(const ScanStallWatch&) = delete;

    // What the reports name from now on, and what a cancel heard by the watch calls; neither
    // replaced function is called once this returns.
    void watch(Subject subject, std::function<void()> onCancel);
    // The scan gave a report now: the next stall report comes kStallTime later at the earliest.
    // Safe from any thread, and takes no lock.
    void reported();
    // Whether a stall report was answered false, or the cancel check said so to the watch.
    bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

    // How long without a report counts as held up.
    static constexpr std::chrono::milliseconds kStallTime {500};

private:
    using Clock = std::chrono::steady_clock;

    void run();

    const Callback& callback_;
    const CancelCheck& isCancelled_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;  // under the lock
    Subject subject_;  // under the lock
    std::function<void()> onCancel_;  // under the lock
    std::atomic<bool> cancelled_ {false};
    std::atomic<Clock::rep> lastReport_;  // the steady clock's count at the last report, or the start
    std::thread thread_;
};

}  // namespace kestrova
