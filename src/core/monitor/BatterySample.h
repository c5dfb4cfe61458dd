#pragma once

#include <string>

namespace kestrova {

// One reading of the battery and the power source. The defaults are the reading of a machine
// without a battery: on AC, nothing present.
struct BatterySample {
    double percent = 0;  // charge level, 0 to 100
    bool isCharging = false;
    bool onAC = true;
    bool isPresent = false;
    int cycleCount = 0;
    double healthPercent = 0;  // full capacity now as a share of the design capacity
    int timeToEmptyMinutes = 0;
    int timeToFullChargeMinutes = 0;

    // The health to the nearest whole number (halves away from zero) and "%"; "—" when the
    // health is not above 0.
    std::string healthText() const;
    // On AC: "Fully Charged" below one minute to full, else the time and " until full"; on
    // battery: "Calculating…" below one minute to empty, else the time and " remaining". The
    // time reads "2:05" for 125 minutes and "45:00" for 45.
    std::string timeRemainingText() const;

    bool operator==(const BatterySample&) const = default;
};

}  // namespace kestrova
