/*
 * Turns a battery reading's health and remaining time into display text, using only the sample's
 * own fields.
 */
#include "core/monitor/BatterySample.h"

#include <cmath>

namespace kestrova {

std::string BatterySample::healthText() const {
    // The negated comparison also sends a NaN health to the dash, since any comparison with NaN is
    // false.
    if (!(healthPercent > 0)) return "—";
    return std::to_string(std::llround(healthPercent)) + "%";
}

std::string BatterySample::timeRemainingText() const {
    const int minutes = onAC ? timeToFullChargeMinutes : timeToEmptyMinutes;
    if (minutes < 1) return onAC ? "Fully Charged" : "Calculating…";
    const char* suffix = onAC ? " until full" : " remaining";
    if (minutes < 60) return std::to_string(minutes) + ":00" + suffix;
    const int rest = minutes % 60;
    return std::to_string(minutes / 60) + ":" + (rest < 10 ? "0" : "") + std::to_string(rest) + suffix;
}

}  // namespace kestrova
