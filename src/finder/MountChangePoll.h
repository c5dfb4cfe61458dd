#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace kestrova {

class MountTable;

// Whether a mount was made or removed since a watched mount table was read, for a walk that asks
// before each folder it lists: the kernel is asked (a poll, no read of the table) at most once a
// millisecond, since asking for each of hundreds of thousands of folders costs a tenth of
// reading their status. Once changed, it stays so. Thread-safe.
class MountChangePoll {
public:
    explicit MountChangePoll(const MountTable& table) : table_(table) {}

    // Whether the table changed, asked of the kernel unless a poll begun within this millisecond
    // found it unchanged.
    bool changedNow() const;
    // The same, as last asked: no call.
    bool changed() const { return changed_.load(std::memory_order_acquire); }

private:
    const MountTable& table_;
    mutable std::mutex pollLock_;
    mutable std::atomic<bool> changed_{false};
    // The millisecond in which the last poll that found no change began.
    mutable std::atomic<int64_t> quietAtMs_{-1};
};

}  // namespace kestrova
