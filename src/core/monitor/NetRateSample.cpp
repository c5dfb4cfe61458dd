/*
 * Formats byte rates in binary units through fixedText, so the decimal point ignores the process
 * locale.
 */
#include "core/monitor/NetRateSample.h"

#include "core/monitor/FixedText.h"

namespace kestrova {

std::string NetRateSample::rateText(double r) {
    constexpr double kKB = 1024.0, kMB = 1048576.0, kGB = 1073741824.0;
    std::string text;
    // The unit is chosen by the unscaled rate: 3000 B/s reaches 1024, and 3000 / 1024 ≈ 2.93
    // prints as "3 KB/s".
    if (r >= kGB)
        text = fixedText(r / kGB, 1) + " GB";
    else if (r >= kMB)
        text = fixedText(r / kMB, 1) + " MB";
    else if (r >= kKB)
        text = fixedText(r / kKB, 0) + " KB";
    else
        text = fixedText(r, 0) + " B";
    return text + "/s";
}

std::string NetRateSample::formattedRX() const { return rateText(rxBytesPerSec); }

std::string NetRateSample::formattedTX() const { return rateText(txBytesPerSec); }

}  // namespace kestrova
