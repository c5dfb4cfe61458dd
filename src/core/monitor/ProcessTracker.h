#pragma once

#include "core/monitor/ProcessSample.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace kestrova {

// The busiest processes: keeps each process's processor ticks from one sample to the next, so
// that a share is the time used since it was last read rather than a lifetime average.
// Processes that went away are forgotten.
//
// A desktop runs thousands of processes and most of them sleep, so reading every one every
// second would cost more than the screen that shows them. A process whose ticks did not move at
// its last two reads is read only every fourth sample (staggered by pid), and one asleep for half
// a minute and more every eighth; its share, when read, covers the whole time since its previous
// read, and a process that wakes up is back to every sample from then on. The processes shown are always read at the sample that shows them. On
// the kernel's own /proc each process's stat file is kept open between samples, as far as the
// file limit allows, and read again in place. There the kernel also says which pid it handed out
// last, and hands them out in rising order, round and round: at most samples only the stretch of
// pids handed out since the previous sample is listed (a kept file that fails to read tells of
// an ended process), with a full listing now and then.
class ProcessTracker {
public:
    // What one /proc/<pid>/stat line holds of interest here.
    struct Stat {
        int32_t pid = 0;
        std::string_view name;  // between the first "(" and the last ")", blanks and all
        uint64_t ticks = 0;     // user + system time, clock ticks
        uint64_t startTicks = 0;  // when it started, clock ticks after boot
        int64_t rssPages = 0;
    };

    // Parses one stat line; nothing when it is cut short or malformed. The name points into
    // `text`.
    static std::optional<Stat> parseStat(std::string_view text);

    // The kernel keeps at most this many bytes of a process's name.
    static constexpr size_t kCommLength = 15;

    // The full program name of a process the kernel calls `comm`, given its command line
    // (`cmdline`: arguments, each ended by a NUL). A name of kCommLength bytes may have been cut:
    // then the base name of the first of the first three arguments that starts with it and is
    // longer (the program itself, or the script an interpreter runs) is the full name.
    // Otherwise, and for kernel threads (no arguments), `comm` itself.
    static std::string_view programName(std::string_view comm, std::string_view cmdline);

    ProcessTracker();
    ~ProcessTracker();
    ProcessTracker(const ProcessTracker&) = delete;
    ProcessTracker& operator=(const ProcessTracker&) = delete;

    // Reads the processes under `procRoot` (uptime from its "uptime") and returns at most
    // `limit` of them, the highest processor share first; equal shares keep pid order.
    // `memTotalBytes` is the denominator of the memory share (0 gives 0).
    std::vector<ProcessSample> sample(const std::string& procRoot, size_t limit, uint64_t memTotalBytes);

private:
    struct Entry {
        int32_t pid = 0;
        int fd = -1;              // the stat file kept open, or -1
        off_t listedAt = -1;      // where a listing of the folder shows it first; -1 for unknown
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

    void reset(const std::string& procRoot);
    void closeEntry(Entry& e);
    // Appends to listed_ the pids under `dir` from `first` to `last`, listing from the position
    // `from` on (0 for the start); false when the folder cannot be listed.
    bool list(int dir, off_t from, int32_t first, int32_t last);
    // Lists into listed_ every pid (`all`), or those handed out since the previous listing;
    // false when the folder cannot be listed.
    bool listPids(int dir, bool all);
    bool due(const Entry& e) const;
    // Reads one process's stat and updates its entry; false when it is gone or unreadable.
    bool read(int dir, Entry& e, double uptime);
    void nameOf(int dir, Entry& e);

    std::mutex lock_;
    std::string root_;
    int rootFd_ = -1;          // root_, kept open on the kernel's proc file system
    bool kernelProc_ = false;  // root_ is the kernel's own proc file system
    int64_t lastPid_ = -1;     // the pid handed out last at the previous listing; -1 for unknown
    size_t fdBudget_ = 0;
    size_t keptFds_ = 0;
    uint64_t sampleNumber_ = 0;
    struct Listed {
        int32_t pid = 0;
        off_t at = -1;  // a position in the folder listing from which the listing shows this pid first
    };
    std::vector<Listed> listed_;
    std::vector<Entry> entries_;  // by pid
    std::vector<Entry> merged_;
    std::vector<uint32_t> order_;
};

}  // namespace kestrova
