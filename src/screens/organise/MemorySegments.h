#pragma once

#include "core/monitor/MemorySample.h"

#include <array>
#include <cstdint>

namespace kestrova {

// The memory reading split into the four parts of the memory bar, which add up to the total:
// what the applications use, what the kernel holds for itself, the page cache and free memory.
struct MemorySegments {
    uint64_t appBytes = 0;     // used memory less the kernel's part
    uint64_t wiredBytes = 0;   // the kernel's own memory (labelled "Kernel"), at most the used memory
    uint64_t cachedBytes = 0;  // the page cache
    uint64_t freeBytes = 0;

    // The four parts of a reading. A reading whose parts do not fit its total is cut to fit:
    // used memory to the total, the kernel's part to the used, free memory and then the cache to
    // what is left; so no part is negative and none runs past the total.
    static MemorySegments from(const MemorySample& memory);
    // The widths of the four segments in a bar `barWidth` wide whose three gaps of `spacing`
    // come off the width first, so that the bar never runs past its end. Each segment is its
    // share of the four parts (a sum of 0 or 1 counts as 1) of what is left, never below 0.
    std::array<double, 4> widths(double barWidth, double spacing) const;
};

}  // namespace kestrova
