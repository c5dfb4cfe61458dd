#include "finder/MountChangePoll.h"

#include "platform/MountTable.h"

#include <ctime>

namespace kestrova {

bool MountChangePoll::changedNow() const {
    if (changed_.load(std::memory_order_acquire)) return true;
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t ms = int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    if (quietAtMs_.load(std::memory_order_acquire) == ms) return false;
    // One poll at a time: the kernel tells a change to the first poll after it only, so another
    // thread's poll must not answer "unchanged" before the one that was told has said so.
    std::lock_guard lock(pollLock_);
    if (changed_.load(std::memory_order_relaxed)) return true;
    if (table_.changed()) {
        changed_.store(true, std::memory_order_release);
        return true;
    }
    quietAtMs_.store(ms, std::memory_order_release);
    return false;
}

}  // namespace kestrova
