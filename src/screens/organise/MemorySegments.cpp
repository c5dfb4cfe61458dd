/*
 * Turns a memory reading into the bar's four byte counts and then into pixel widths. from() clamps
 * each part in turn so that together they fit the total, and widths() divides the space left after
 * the gaps in proportion to those parts.
 */
#include "screens/organise/MemorySegments.h"

#include <algorithm>

namespace kestrova {

MemorySegments MemorySegments::from(const MemorySample& m) {
    MemorySegments s;
    const uint64_t used = std::min(m.usedBytes, m.totalBytes);
    s.wiredBytes = std::min(m.wiredBytes, used);
    s.appBytes = used - s.wiredBytes;
    // Example: total 16 GB, used 10, kernel 3 gives app 7 and leaves 6 for free memory first, then
    // the cache out of whatever free memory leaves.
    const uint64_t rest = m.totalBytes - used;
    s.freeBytes = std::min(m.freeBytes, rest);
    s.cachedBytes = std::min(m.cachedBytes, rest - s.freeBytes);
    return s;
}

std::array<double, 4> MemorySegments::widths(double barWidth, double spacing) const {
    const std::array<double, 4> parts = {double(appBytes), double(wiredBytes), double(cachedBytes), double(freeBytes)};
    double sum = 0;
    for (double p : parts) sum += p;
    // An empty reading has a sum of 0; treating it as 1 gives four zero widths instead of a
    // division by zero.
    const double denominator = sum <= 1 ? 1 : sum;
    // Example: a bar 100 wide with gaps of 2 leaves 94; four equal parts then get 23.5 each.
    const double room = std::max(0.0, barWidth - 3 * spacing);
    std::array<double, 4> out {};
    for (size_t i = 0; i < 4; ++i) out[i] = std::max(0.0, parts[i] / denominator * room);
    return out;
}

}  // namespace kestrova
