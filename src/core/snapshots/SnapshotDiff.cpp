#include "core/snapshots/SnapshotDiff.h"

#include "core/scan/ByteFormatter.h"

#include <cstdint>

namespace kestrova {

int64_t SnapshotDiff::deltaBytes() const {
    int64_t delta = 0;
    if (__builtin_sub_overflow(presentBytes, pastBytes, &delta)) return presentBytes < pastBytes ? INT64_MIN : INT64_MAX;
    return delta;
}

std::string SnapshotDiff::formattedPast() const { return ByteFormatter::string(pastBytes); }

std::string SnapshotDiff::formattedPresent() const { return ByteFormatter::string(presentBytes); }

std::string SnapshotDiff::formattedDelta() const {
    const int64_t delta = deltaBytes();
    // The magnitude of the most negative delta does not fit; it is far beyond any disk anyway.
    if (delta < 0) return "\xE2\x88\x92" + ByteFormatter::string(delta == INT64_MIN ? INT64_MAX : -delta);
    return "+" + ByteFormatter::string(delta);
}

}  // namespace kestrova
