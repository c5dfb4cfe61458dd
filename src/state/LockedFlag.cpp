/*
 * Every read and write takes the mutex, so cross-thread access never overlaps.
 */
#include "state/LockedFlag.h"

namespace kestrova {

void LockedFlag::set(bool value)
{
    std::lock_guard guard(lock_);
    value_ = value;
}

bool LockedFlag::get() const
{
    std::lock_guard guard(lock_);
    return value_;
}

}  // namespace kestrova
