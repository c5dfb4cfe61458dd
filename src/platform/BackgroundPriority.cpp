/*
 * Lowers the calling thread's CPU and I/O priority for as long as the object lives, and puts them
 * back when it is destroyed. The constructor saves the current niceness and I/O priority, raises
 * the niceness to kNiceness only when it is lower, and moves I/O to the idle class. Both
 * constructor and destructor act on the thread id they read themselves, so the object has to be
 * created and destroyed on the same thread.
 */
#include "platform/BackgroundPriority.h"

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kestrova {

namespace {

// The I/O priority encoding of the kernel (linux/ioprio.h, not in every libc).
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassIdle = 3;

// Returns -1 when the call fails; the destructor then leaves the I/O priority as it is.
int ioPriorityOf(int64_t tid) {
    return int(::syscall(SYS_ioprio_get, kIoprioWhoProcess, int(tid)));
}

bool setIoPriority(int64_t tid, int value) {
    return ::syscall(SYS_ioprio_set, kIoprioWhoProcess, int(tid), value) == 0;
}

}  // namespace

BackgroundPriority::BackgroundPriority() {
    const int64_t tid = currentThreadId();
    previousNiceness_ = nicenessOf(tid);
    previousIoPriority_ = ioPriorityOf(tid);
    if (previousNiceness_ < kNiceness) ::setpriority(PRIO_PROCESS, id_t(tid), kNiceness);
    // The class sits above bit 13 with level 0, so idle is 3 << 13 = 24576.
    setIoPriority(tid, kIoprioClassIdle << kIoprioClassShift);
}

BackgroundPriority::~BackgroundPriority() {
    const int64_t tid = currentThreadId();
    if (nicenessOf(tid) != previousNiceness_) ::setpriority(PRIO_PROCESS, id_t(tid), previousNiceness_);
    if (previousIoPriority_ >= 0) setIoPriority(tid, previousIoPriority_);
}

int64_t BackgroundPriority::currentThreadId() {
    return int64_t(::gettid());
}

int BackgroundPriority::nicenessOf(int64_t tid) {
    // -1 is a valid niceness: only errno tells a failure.
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, id_t(tid));
    // A failed read counts as niceness 0.
    return errno == 0 ? value : 0;
}

bool BackgroundPriority::isIoIdle(int64_t tid) {
    const int value = ioPriorityOf(tid);
    // For example, 24576 >> 13 gives 3, the idle class, whatever the level in the low bits.
    return value >= 0 && (value >> kIoprioClassShift) == kIoprioClassIdle;
}

}  // namespace kestrova
