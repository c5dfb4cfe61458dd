#include "screens/organise/MemorySegments.h"

#include <algorithm>

namespace kestrova {

MemorySegments MemorySegments::from(const MemorySample& m) {
    MemorySegments s;
    const uint64_t held = m.wiredBytes + m.compressedBytes;
    s.appBytes = held < m.usedBytes ? m.usedBytes - held : 0;
    s.wiredBytes = m.wiredBytes;
    s.cachedBytes = m.compressedBytes;
    s.freeBytes = m.freeBytes;
    return s;
}

std::array<double, 4> MemorySegments::widths(double barWidth, double spacing) const {
    const std::array<double, 4> parts = {double(appBytes), double(wiredBytes), double(cachedBytes), double(freeBytes)};
    double sum = 0;
    for (double p : parts) sum += p;
    const double denominator = sum <= 1 ? 1 : sum;
    const double room = std::max(0.0, barWidth - 3 * spacing);
    std::array<double, 4> out {};
    for (size_t i = 0; i < 4; ++i) out[i] = std::max(0.0, parts[i] / denominator * room);
    return out;
}

}  // namespace kestrova
