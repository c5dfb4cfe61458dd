#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace kestrova {

// The kernel's table of processes under SystemPaths::procRoot() (or any folder of fake files laid
// out alike): which pids exist, and each one's processor ticks, memory and name.
//
// Reading every process every second would cost more than the screen that shows them, so on the
// kernel's own proc file system each process's stat file is kept open between reads, as far as
// the file limit allows, and read again in place. There the kernel also says which pid it handed
// out last, and hands them out in rising order, round and round: a listing of the new pids alone
// lists only the stretch handed out since the previous listing (a kept file that fails to read
// tells of an ended process). A folder of fake files is listed whole and opened afresh at every
// sample, as a test may have replaced it. One thread at a time.
class ProcessTable {
public:
    // What one process's stat line holds of interest here.
    struct Stat {
        int32_t pid = 0;
        std::string_view name;    // between the first "(" and the last ")", blanks and all
        uint64_t ticks = 0;       // user + system time, clock ticks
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

    // Clock ticks per second, the unit of the tick counts.
    static double ticksPerSecond();
    // The size of a memory page, the unit of rssPages.
    static int64_t pageBytes();

    ProcessTable();
    ~ProcessTable();
    ProcessTable(const ProcessTable&) = delete;
    ProcessTable& operator=(const ProcessTable&) = delete;

    // Begins a sample of the table under `root`; false when it cannot be opened. Another root
    // than the previous one forgets every process known.
    bool open(const std::string& root);
    // Ends the sample.
    void close();
    // Whether the root is the kernel's own proc file system.
    bool isKernel() const { return kernel_; }
    // Seconds since boot; 0 when unknown.
    double uptime();

    // Lists every pid (`all`), or only those handed out since the previous listing, sorted and
    // each once. A full listing forgets the processes it does not find. When the folder cannot be
    // listed `ok` is false and nothing is listed (a failed full listing forgets every process).
    const std::vector<int32_t>& list(bool all, bool& ok);
    // Reads one process's stat; nothing when it is gone or unreadable. The name points into the
    // table and stays valid until the next read.
    std::optional<Stat> readStat(int32_t pid);
    // A process's command line (arguments, each ended by a NUL), at most 8 KiB; valid until the
    // next call, empty when unreadable.
    std::string_view commandLine(int32_t pid);
    // Forgets a process that has gone: what was kept open for it is closed.
    void forget(int32_t pid);

private:
    struct Slot {
        int32_t pid = 0;
        int fd = -1;          // the stat file kept open, or -1
        off_t listedAt = -1;  // where a listing of the folder shows it first; -1 for unknown
        bool gone = false;    // forgotten; dropped at the next listing
    };
    struct Listed {
        int32_t pid = 0;
        off_t at = -1;
    };

    void reset(const std::string& root);
    void closeSlot(Slot& slot);
    Slot* slotOf(int32_t pid);
    // Appends to listed_ the pids from `first` to `last`, listing from the position `from` on;
    // false when the folder cannot be listed.
    bool listRange(off_t from, int32_t first, int32_t last);
    bool listPids(bool all);

    std::string root_;
    int dir_ = -1;
    int rootFd_ = -1;  // root_, kept open on the kernel's proc file system
    bool kernel_ = false;
    int64_t lastPid_ = -1;  // the pid handed out last at the previous listing; -1 for unknown
    size_t fdBudget_ = 0;
    size_t keptFds_ = 0;
    std::vector<Slot> known_;  // by pid
    std::vector<Slot> merged_;
    std::vector<Listed> listed_;
    std::vector<int32_t> pids_;
    char statLine_[4096];      // a stat line is a few hundred bytes
    char commandLine_[8192];
};

}  // namespace kestrova
