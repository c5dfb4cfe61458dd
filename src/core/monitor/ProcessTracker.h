#pragma once

#include "core/monitor/ProcessSample.h"
#include "platform/ProcessTable.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kestrova {

// The busiest processes: keeps each process's processor ticks from one sample to the next, so
// that a share is the time used since it was last read rather than a lifetime average.
// Processes that went away are forgotten. The process table itself is read by ProcessTable.
//
// A desktop runs thousands of processes and most of them sleep, so reading every one every
// second would cost more than the screen that shows them. A process whose ticks did not move at
// its last two reads is read only every fourth sample (staggered by pid), and one asleep for half
// a minute and more every eighth; its share, when read, covers the whole time since its previous
// read, and a process that wakes up is back to every sample from then on. The processes shown
// are always read at the sample that shows them. Where the table can tell which pids are new,
// most samples list only those, with a full listing now and then.
class ProcessTracker {
public:
    ProcessTracker() = default;
    ProcessTracker(const ProcessTracker&) = delete;
    ProcessTracker& operator=(const ProcessTracker&) = delete;

    // Reads the processes under `procRoot` and returns at most `limit` of them, the highest
    // processor share first; equal shares keep pid order. `memTotalBytes` is the denominator of
    // the memory share (0 gives 0).
    std::vector<ProcessSample> sample(const std::string& procRoot, size_t limit, uint64_t memTotalBytes);

private:
    struct Entry {
        int32_t pid = 0;
        uint64_t readAt = 0;      // the sample that last read it; 0 for never
        uint64_t ticks = 0;
        uint64_t startTicks = 0;
        double readUptime = 0;    // the uptime at that read
        double share = 0;         // percent of one processor over the interval before that read
        int64_t rssPages = 0;
        uint32_t still = 0;       // reads in a row without new ticks
        bool shown = false;       // among the rows of the previous sample
        bool gone = false;
        std::string comm;         // the kernel's name, as read
        std::string name;         // the full program name for `comm`, once looked up
        std::string namedFrom;    // the `comm` that `name` was looked up for
    };

    bool due(const Entry& e) const;
    // Reads one process's stat and updates its entry; false when it is gone or unreadable.
    bool read(Entry& e, double uptime);
    void nameOf(Entry& e);

    std::mutex lock_;
    std::string root_;
    ProcessTable table_;
    uint64_t sampleNumber_ = 0;
    std::vector<Entry> entries_;  // by pid
    std::vector<Entry> merged_;
    std::vector<uint32_t> order_;
};

}  // namespace kestrova
