#pragma once

#include "core/monitor/BatterySample.h"
#include "core/monitor/CPUSample.h"
#include "core/monitor/MemorySample.h"
#include "core/monitor/NetRateSample.h"
#include "core/monitor/NetworkRate.h"
#include "core/monitor/ProcessSample.h"
#include "platform/SystemPaths.h"
#include "platform/SystemReader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrova {

// The capacity of one volume, read as df reads it: the blocks kept back for the superuser are
// neither used nor available to the user, so they count in neither figure.
struct DriveSample {
    uint64_t totalBytes = 0;
    uint64_t freeBytes = 0;      // what an unprivileged user can still use
    uint64_t reservedBytes = 0;  // free, but only for the superuser

    // Total minus everything free (reserved included); 0 when that exceeds the total.
    uint64_t usedBytes() const;
    // Used as a percentage of what the user can ever have, used plus available (df's share);
    // 0 when both are 0.
    double usedPercent() const;
    // The same share as a whole number rounded up, as df prints it: any part of a percent used
    // shows as a whole one (42.1 reads 43), and a share that is exactly whole stays as it is.
    int wholeUsedPercent() const;
    // Free space as display text with one decimal ("12.3 GB").
    std::string formattedFree() const;
    // Capacity as display text with one decimal.
    std::string formattedTotal() const;
};

// Live readings of the machine, from what SystemReader, ProcessTable and PowerSupply read, turned
// into the figures the monitor shows. Synchronous, callable from any thread; failed readings give
// zeros. The only state is the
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
    // The processor tick counters since boot.
    static CPUSample cpuUsage();
    // The memory reading.
    static MemorySample memoryUsage();
    // Receive and send rates of every interface but loopback since the previous call of the
    // process; the first call gives 0.
    static NetRateSample networkSample();
    // The battery and power source, through PowerSupply.
    static BatterySample batterySample();
    // At most `limit` processes, the highest processor share since the previous call first.
    static std::vector<ProcessSample> topProcesses(size_t limit = 12);
    // The processor's name and the count of online processors ("Model X • 8 Cores").
    static std::string chipSummary();

    // The capacity of the volume that holds `path` itself, so that a folder mounted on its own
    // (a home on a volume of its own) gives its own volume; a path that does not exist gives the
    // volume of the folder that contains it. With the default this is the home folder's volume.
    static DriveSample driveUsage(const std::string& path = SystemPaths::home());
    // A volume's figures from its block counts (statvfs: f_blocks, f_bfree, f_bavail, f_frsize).
    static DriveSample driveSample(uint64_t blocks, uint64_t freeBlocks, uint64_t availableBlocks, uint64_t blockSize);

    // The tick counters as the monitor counts them: nice time is user time at a lower priority
    // and counts as user, as the usual tools show it; interrupts and stolen time count as system,
    // waiting for I/O as idle. User, system and idle then add up to the total.
    static CPUSample cpuSample(const SystemReader::CpuTimes& times);
    // The memory figures as the monitor shows them; a missing figure counts as 0. Used memory is
    // the total less what is available (the free memory where the kernel does not say), and the
    // cache what is available beyond the free memory, so that used, cached and free add up to the
    // total.
    static MemorySample memorySample(const SystemReader::MemoryInfo& info);

    // The previous network reading of the process, shared by every call.
    static NetworkRate& networkReading();
};

}  // namespace kestrova
