#pragma once

#include "core/monitor/MemorySample.h"

#include <array>
#include <cstdint>

namespace kestrova {

// The memory reading split into the four parts of the memory bar.
struct MemorySegments {
    uint64_t appBytes = 0;  // used memory less wired and compressed; 0 when those reach it
    uint64_t wiredBytes = 0;
    uint64_t cachedBytes = 0;  // the compressed part
    uint64_t freeBytes = 0;

    // The four parts of a reading.
    static MemorySegments from(const MemorySample& memory);
    // The widths of the four segments in a bar `barWidth` wide whose three gaps of `spacing`
    // come off the width first, so that the bar never runs past its end. Each segment is its
    // share of the four parts (a sum of 0 or 1 counts as 1) of what is left, never below 0.
    std::array<double, 4> widths(double barWidth, double spacing) const;
};

}  // namespace kestrova
