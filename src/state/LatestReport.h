#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace kestrova {

// The latest report of a background run (its progress), left here by the run's threads and
// taken by the window's. A run's threads work at background priority: one that posted each
// report into the window's event queue could be preempted while it held the queue's lock, and
// the window's thread would then wait on that lock for as long as a busy machine keeps the
// run's thread from running. The window only tries this slot's lock: while a run's thread holds
// it, the report waits for the window's next look.
template <typename Report>
class LatestReport {
public:
    // From a run's thread: replaces a report the window has not taken yet.
    void put(const Report& report) {
        std::lock_guard lock(mutex_);
        latest_ = report;
    }
    // From the window's thread, never waiting: the report left since the last take, if any.
    std::optional<Report> tryTake() {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return std::nullopt;
        return std::exchange(latest_, std::nullopt);
    }

private:
    std::mutex mutex_;
    std::optional<Report> latest_;
};

}  // namespace kestrova
