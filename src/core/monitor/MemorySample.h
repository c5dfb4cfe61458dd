#pragma once

#include <cstdint>

namespace kestrova {

// Physical memory and its use, in bytes.
struct MemorySample {
    uint64_t totalBytes = 0;
    uint64_t usedBytes = 0;        // the total less what is available without swapping
    uint64_t freeBytes = 0;        // memory not used for anything, caches included
    uint64_t wiredBytes = 0;       // memory the kernel cannot reclaim or swap out
    uint64_t compressedBytes = 0;  // the compressed swap cache held in memory

    // Used as a percentage of the total; 0 when the total is 0.
    double usedPercent() const;

    bool operator==(const MemorySample&) const = default;
};

}  // namespace kestrova
