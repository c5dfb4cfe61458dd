#pragma once

#include "platform/SystemPaths.h"

#include <cstdint>
#include <string>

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

// Live readings of the machine. Synchronous, callable from any thread; failed readings give zeros.
class SystemMonitor {
public:
    // The capacity of the volume that holds `path` itself, so that a folder mounted on its own
    // (a home on a volume of its own) gives its own volume; a path that does not exist gives the
    // volume of the folder that contains it. With the default this is the home folder's volume.
    static DriveSample driveUsage(const std::string& path = SystemPaths::home());
};

}  // namespace kestrova
