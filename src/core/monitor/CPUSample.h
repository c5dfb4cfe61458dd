#pragma once

#include <cstdint>

namespace kestrova {

// Processor time in clock ticks, summed over all processors. Read from the kernel the counters
// run from boot; `since()` turns two readings into the ticks of the interval between them.
struct CPUSample {
    uint64_t user = 0;    // user time, low-priority (nice) and guest time included
    uint64_t system = 0;  // kernel time, interrupts and time stolen by a hypervisor included
    uint64_t idle = 0;    // idle time, time waiting for I/O included
    uint64_t total = 0;   // all ticks: the three above, plus nice time a reading keeps apart from user

    // The busy share of the ticks in percent: (1 − idle / total) × 100 within 0 to 100; 0 when
    // the total is 0.
    double usagePercent() const;
    // User ticks as a percentage of the total; 0 when the total is 0.
    double userPercent() const;
    // System ticks as a percentage of the total; 0 when the total is 0.
    double systemPercent() const;
    // The ticks counted between `previous` and this reading, counter by counter; a counter
    // that went back (the kernel's I/O wait can) counts 0, and the total is the sum of the parts.
    CPUSample since(const CPUSample& previous) const;

    bool operator==(const CPUSample&) const = default;
};

}  // namespace kestrova
