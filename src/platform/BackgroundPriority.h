#pragma once

#include <cstdint>

namespace kestrova {

// Makes the calling thread yield to everything else on the machine: a higher CPU niceness and
// the idle I/O class, for work nobody waits for (a search started by itself after a scan).
// Threads the lowered thread starts inherit both. Restores the thread's previous priority when
// it goes; raising the niceness again may be refused without the privilege, so only threads
// that end after the work (or that run such work alone) should be lowered.
class BackgroundPriority {
public:
    // The niceness background work runs at.
    static constexpr int kNiceness = 10;

    // Lowers the calling thread (never raises it when it is already lower).
    BackgroundPriority();
    // Puts back the niceness and I/O class the thread had, as far as it is allowed to.
    ~BackgroundPriority();
    BackgroundPriority(const BackgroundPriority&) = delete;
    BackgroundPriority& operator=(const BackgroundPriority&) = delete;

    // The kernel's id of the calling thread.
    static int64_t currentThreadId();
    // The niceness of thread `tid` of this process; 0 when it cannot be read.
    static int nicenessOf(int64_t tid);
    // True when thread `tid` of this process is in the idle I/O class.
    static bool isIoIdle(int64_t tid);

private:
    int previousNiceness_ = 0;
    int previousIoPriority_ = -1;
};

}  // namespace kestrova
