#pragma once

#include "core/monitor/ProcessSample.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrova {

// The busiest processes: reads /proc/<pid>/stat of every process and keeps each one's processor
// ticks until the next call, so that a share is the time used since the previous sample
// rather than a lifetime average. Processes that went away are forgotten.
class ProcessTracker {
public:
    // What one /proc/<pid>/stat line holds of interest here.
    struct Stat {
        int32_t pid = 0;
        std::string name;      // between the first "(" and the last ")", blanks and all
        uint64_t ticks = 0;    // user + system time, clock ticks
        uint64_t startTicks = 0;  // when it started, clock ticks after boot
        int64_t rssPages = 0;
    };

    // Parses one stat line; nothing when it is cut short or malformed.
    static std::optional<Stat> parseStat(std::string_view text);

    // Reads every process under `procRoot` (uptime from its "uptime") and returns at most
    // `limit` of them, the highest processor share first; equal shares keep pid order.
    // `memTotalBytes` is the denominator of the memory share (0 gives 0).
    std::vector<ProcessSample> sample(const std::string& procRoot, size_t limit, uint64_t memTotalBytes);

private:
    struct Seen {
        uint64_t ticks = 0;
        uint64_t startTicks = 0;
    };
    std::mutex lock_;
    std::unordered_map<int32_t, Seen> previous_;
    double previousUptime_ = 0;
};

}  // namespace kestrova
