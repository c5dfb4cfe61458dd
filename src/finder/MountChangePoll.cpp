#include "finder/MountChangePoll.h"

#include "platform/MountTable.h"

#include <ctime>

namespace kestrova {

bool MountChangePoll::changedNow() const {
    if (changed_.load(std::memory_order_relaxed)) return true;
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t ms = int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    if (lastPollMs_.exchange(ms, std::memory_order_relaxed) != ms && table_.changed()) changed_ = true;
    return changed_.load(std::memory_order_relaxed);
}

}  // namespace kestrova
