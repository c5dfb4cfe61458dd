#pragma once

#include <cstdint>
#include <string>

namespace kestrova {

// What the scanner has seen so far; reported while it runs.
struct ScanProgress {
    int64_t filesScanned = 0;        // regular files seen so far
    int64_t directoriesScanned = 0;  // folders seen below the root (the root is not counted)
    int64_t bytesSeen = 0;           // logical bytes of the regular files seen so far
    std::string currentPath;         // the folder a worker took up most recently, or one it waits on

    bool operator==(const ScanProgress&) const = default;
};

}  // namespace kestrova
