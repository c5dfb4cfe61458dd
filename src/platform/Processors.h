#pragma once

#include <string>
#include <string_view>

namespace kestrova {

// How many processors this process may keep busy, for the pools that size themselves by it: the
// processors the calling thread may run on (its affinity, which `taskset` and a container's
// cpuset narrow), fewer when the process's control group limits its processor time to less.
class Processors {
public:
    // The usable count: at least 1.
    static int usable();

    // The processors in the calling thread's affinity mask; 0 when it cannot be read.
    static int affinityCount();

    // The processors the control group of this process may use in full, rounded up: the
    // smallest limit of its group and of every group above it; 0 when none is set. Reads
    // `procRoot`/self/cgroup and the groups under `sysRoot`/fs/cgroup (version 2's cpu.max,
    // version 1's cpu.cfs_quota_us and cpu.cfs_period_us).
    static int cgroupLimit(const std::string& procRoot, const std::string& sysRoot);

    // The processors a quota of `quota` microseconds every `period` gives, rounded up; 0 for no
    // quota (negative) or a period that is not positive.
    static int quotaProcessors(long long quota, long long period);
    // The same for a version 2 cpu.max text ("max 100000", "150000 100000"); 0 for no limit
    // and for a text that is not one.
    static int cpuMaxProcessors(std::string_view text);
};

// Lowers the calling thread to `niceness` (never raises it), so that the threads at the
// ordinary priority, the window's among them, come first whenever they want a processor. An
// unprivileged thread cannot raise itself again: only a thread that ends with its work should be
// lowered. Threads it starts afterwards inherit the niceness.
void lowerThreadPriority(int niceness);

}  // namespace kestrova
