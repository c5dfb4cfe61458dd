#pragma once

#include "core/monitor/BatterySample.h"
#include "core/monitor/CPUSample.h"
#include "core/monitor/MemorySample.h"
#include "core/monitor/NetRateSample.h"
#include "core/monitor/NetworkRate.h"
#include "core/monitor/ProcessSample.h"
#include "platform/SystemPaths.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// The capacity of one volume.
struct DriveSample {
    uint64_t totalBytes = 0;
    uint64_t freeBytes = 0;  // what an unprivileged user can still use

    // Total minus free; 0 when free exceeds total.
    uint64_t usedBytes() const;
    // Used as a percentage of the total; 0 when the total is 0.
    double usedPercent() const;
    // Free space as display text with one decimal ("12.3 GB").
    std::string formattedFree() const;
    // Capacity as display text with one decimal.
    std::string formattedTotal() const;
};

// Live readings of the machine from /proc and /sys (both redirectable through SystemPaths).
// Synchronous, callable from any thread; failed readings give zeros. The only state is the
// previous network reading and each process's previous ticks, each behind its own lock.
class SystemMonitor {
public:
    // One reading of everything the monitor screen shows.
    struct Sample {
        CPUSample cpu;
        MemorySample memory;
        NetRateSample network;
        BatterySample battery;
        std::vector<ProcessSample> processes;  // at most 12, busiest first
    };

    // cpuUsage(), memoryUsage(), networkSample(), batterySample() and topProcesses(12), in
    // that order.
    static Sample sample();
    // The processor tick counters since boot (/proc/stat).
    static CPUSample cpuUsage();
    // The memory reading (/proc/meminfo).
    static MemorySample memoryUsage();
    // Receive and send rates of every interface but loopback since the previous call of the
    // process; the first call gives 0.
    static NetRateSample networkSample();
    // The battery and power source, through KestrovaBatterySample.
    static BatterySample batterySample();
    // At most `limit` processes, the highest processor share since the previous call first.
    static std::vector<ProcessSample> topProcesses(size_t limit = 12);
    // The processor's name and the count of online processors ("Model X • 8 Cores").
    static std::string chipSummary();

    // The capacity of the volume that holds `path` itself, so that a folder mounted on its own
    // (a home on a volume of its own) gives its own volume; a path that does not exist gives the
    // volume of the folder that contains it. With the default this is the home folder's volume.
    static DriveSample driveUsage(const std::string& path = SystemPaths::home());

    // Parses the text of /proc/stat; zeros when it has no "cpu" line. Nice time counts as user
    // time.
    static CPUSample parseCPU(std::string_view procStat);
    // Parses the text of /proc/meminfo; a missing line counts as 0. Used memory is the total
    // less what is available, and the cache what is available beyond the free memory, so that
    // used, cached and free add up to the total.
    static MemorySample parseMemory(std::string_view meminfo);
    // The number in a counter file such as statistics/rx_bytes; nothing when it holds none.
    static std::optional<uint64_t> parseCounter(std::string_view text);
    // The processor's name in the text of /proc/cpuinfo (its first "model name"); empty when it
    // has none.
    static std::string_view parseProcessorName(std::string_view cpuinfo);
    // The count of processors in a kernel CPU list such as "0-3,6,8-9"; 0 when it does not parse.
    static int parseCPUList(std::string_view list);
    // The received and sent byte totals of every interface under `netClass` (a
    // /sys/class/net folder) but "lo".
    static std::pair<uint64_t, uint64_t> networkTotals(const std::string& netClass);

    // The previous network reading of the process, shared by every call.
    static NetworkRate& networkReading();
};

}  // namespace kestrova
