#pragma once

#include <cstdint>
#include <string>

namespace kestrova {

// One process of the busiest-processes list.
struct ProcessSample {
    int32_t pid = 0;
    std::string name;  // the command name as the kernel keeps it, raw bytes
    double cpuPercent = 0;  // share of one processor since the previous sample
    double memPercent = 0;  // resident memory as a share of the physical memory
    int64_t rssBytes = 0;

    // The identity of a row: the pid.
    int32_t id() const { return pid; }
    // The processor share with one decimal and a percent sign ("12.5%").
    std::string formattedCPU() const;
    // The resident size through the byte formatter with one decimal.
    std::string formattedMemory() const;

    bool operator==(const ProcessSample&) const = default;
};

}  // namespace kestrova
