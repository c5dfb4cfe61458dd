#pragma once

#include <cstdint>

namespace kestrova {

// Physical memory and its use, in bytes.
struct MemorySample {
    uint64_t totalBytes = 0;
    uint64_t usedBytes = 0;        // the total less what is available without swapping
    uint64_t freeBytes = 0;        // memory not used for anything, not even as a cache
    uint64_t wiredBytes = 0;       // the kernel's own memory that it cannot reclaim or swap out
    uint64_t compressedBytes = 0;  // the compressed swap cache held in memory (part of the used)
    uint64_t cachedBytes = 0;      // the page cache the kernel gives back on demand: available less free

    // Used as a percentage of the total; 0 when the total is 0.
    double usedPercent() const;

    bool operator==(const MemorySample&) const = default;
};

}  // namespace kestrova
