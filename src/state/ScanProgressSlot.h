#pragma once

#include "core/scan/ScanProgress.h"

#include <mutex>
#include <optional>
#include <utility>

namespace kestrova {

// The latest progress of a scan, left here by the scan's threads and taken by the window's.
// A scan's threads run at background priority: one that posted each report into the window's
// event queue could be preempted while it held the queue's lock, and the window's thread would
// then wait on that lock for as long as a busy machine keeps the scan's thread from running.
// The window only tries this slot's lock: while a scan's thread holds it, the report waits for
// the window's next look.
class ScanProgressSlot {
public:
    // From a scan's thread: replaces a report the window has not taken yet.
    void put(const ScanProgress& progress) {
        std::lock_guard lock(mutex_);
        latest_ = progress;
    }
    // From the window's thread, never waiting: the report left since the last take, if any.
    std::optional<ScanProgress> tryTake() {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return std::nullopt;
        return std::exchange(latest_, std::nullopt);
    }

private:
    std::mutex mutex_;
    std::optional<ScanProgress> latest_;
};

}  // namespace kestrova
