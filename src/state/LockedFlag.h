#pragma once

#include <mutex>

namespace kestrova {

// A Boolean behind its own lock, for cancelling background work: the GUI thread sets it and the
// workers poll it. Shared through a std::shared_ptr, never copied.
class LockedFlag {
public:
    // A new flag holding false.
    LockedFlag() = default;
    LockedFlag(const LockedFlag&) = delete;
    LockedFlag& operator=(const LockedFlag&) = delete;

    // Stores the value; safe from any thread.
    void set(bool value);
    // Reads the value; safe from any thread.
    bool get() const;

private:
    mutable std::mutex lock_;
    bool value_ = false;
};

}  // namespace kestrova
