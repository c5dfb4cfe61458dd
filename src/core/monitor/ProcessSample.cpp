/*
 * Formats a process's CPU share and resident size for display, the share independent of the locale
 * through fixedText.
 */
#include "core/monitor/ProcessSample.h"

#include "core/monitor/FixedText.h"
#include "core/scan/ByteFormatter.h"

namespace kestrova {

std::string ProcessSample::formattedCPU() const { return fixedText(cpuPercent, 1) + "%"; }

std::string ProcessSample::formattedMemory() const { return ByteFormatter::string(rssBytes, 1); }

}  // namespace kestrova
