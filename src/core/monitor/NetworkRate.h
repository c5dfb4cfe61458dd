#pragma once

#include "core/monitor/NetRateSample.h"

#include <cstdint>
#include <mutex>

namespace kestrova {

// Turns byte counters into rates: keeps the previous totals and their time behind one lock, so
// that callers on several threads each see a consistent pair.
class NetworkRate {
public:
    // The rates since the previous reading, given new totals and the time now in seconds.
    // Totals of 0 (no interface) give 0 and keep the previous reading. The first reading, and
    // one not later than the previous, give 0 and are stored. An interval below 0.05 s counts
    // as 0.05 s. The counters are 64-bit: a lower total means an interface went away, and that
    // direction gives 0 rather than a wrap.
    NetRateSample advance(uint64_t rxTotal, uint64_t txTotal, double nowSeconds);

private:
    std::mutex lock_;
    bool first_ = true;
    uint64_t rx_ = 0;
    uint64_t tx_ = 0;
    double time_ = 0;
};

}  // namespace kestrova
