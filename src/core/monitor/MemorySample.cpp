/*
 * Computes the used share of physical memory from the stored byte counts.
 */
#include "core/monitor/MemorySample.h"

namespace kestrova {

double MemorySample::usedPercent() const {
    return totalBytes == 0 ? 0.0 : double(usedBytes) / double(totalBytes) * 100.0;
}

}  // namespace kestrova
