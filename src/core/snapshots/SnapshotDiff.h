#pragma once

#include <cstdint>
#include <string>

namespace kestrova {

// One path compared between an earlier and a later snapshot.
struct SnapshotDiff {
    // The path below the root, as the snapshots record it.
    std::string path;
    // Bytes in the earlier snapshot; 0 when it lacks the path.
    int64_t pastBytes = 0;
    // Bytes in the later snapshot; 0 when it lacks the path.
    int64_t presentBytes = 0;

    // presentBytes - pastBytes (held at the ends of the range for sizes no disk has).
    int64_t deltaBytes() const;
    // The two sizes as display text ("1.5 MB").
    std::string formattedPast() const;
    std::string formattedPresent() const;
    // "+" and the size of the change, or "−" (U+2212) and its magnitude when it shrank; "+0 B"
    // for no change.
    std::string formattedDelta() const;

    bool operator==(const SnapshotDiff&) const = default;
};

}  // namespace kestrova
